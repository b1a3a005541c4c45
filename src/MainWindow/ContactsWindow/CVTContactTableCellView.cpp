/*
 * Turns a contact into two lines of text and lays them out in a table cell. set_object takes the
 * contact out of the row object and gets the strings from title_of and source_of, which depend on
 * the contact alone. The labels are made in initialize, so that has to run before a contact is
 * set.
 */
#include "CVTContactTableCellView.h"

#include "Core/Utilities/AsciiText.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "MainWindow/Lists/CVTLUMTableViewController.h"
#include "Platform/Layers/Transaction.h"
#include "Store/Model/CVTContact.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

std::optional<std::string> CVTContactTableCellView::title_of(const CVTContact& contact) {
    auto mail = contact.mail();
    if (!mail) return std::nullopt;
    auto name = trim_blanks(contact.fullName().value_or(""));
    // A name that is blank or only repeats the mail adds nothing, so the mail stands alone.
    // Otherwise "Full Name" with rank 7 puts " - Full Name 7" after the mail.
    if (name.empty() || name == *mail) return *mail;
    return *mail + " - " + name + " " + std::to_string(contact.rank());
}

std::optional<std::string> CVTContactTableCellView::source_of(const CVTContact& contact) {
    switch (contact.addressType()) {
        case 0: return _("App");
        case 1: return _("Contacts");
        case 2: return contact.provider().value_or("");
        default: return std::nullopt;
    }
}

void CVTContactTableCellView::initialize() {
    LUMCellView::initialize();
    contact_name_field = add_cell_label(*this, 15);
    contact_name_sub_field = add_cell_label(*this, 11);
}

void CVTContactTableCellView::set_frame(const layers::Rect& frame) {
    LUMCellView::set_frame(frame);
    if (!contact_name_field) return;
    // The labels start at 10 and give up 15 of the width, leaving 5 free at the right: a cell 480
    // wide gives 465, ending at 475. The floor of 0 keeps a narrow cell from a negative width.
    double width = std::max(0.0, frame.size.width - 15);
    layers::ScopedTransaction quiet(true);
    contact_name_field->set_frame({10, 5, width, 20});
    contact_name_sub_field->set_frame({10, 30, width, 20});
}

void CVTContactTableCellView::set_object(LUMRowObjectPtr value) {
    LUMCellView::set_object(std::move(value));
    auto contact = record_of_row<CVTContact>(object);
    if (!contact) return;  // another kind of row leaves the cell as it is
    if (auto title = title_of(*contact)) contact_name_field->text_layer->set_string(*title);
    if (auto source = source_of(*contact)) contact_name_sub_field->text_layer->set_string(*source);
}

void CVTContactTableCellView::refresh_row() { set_cell_object(*this, current_record_row<CVTContact>(object)); }

}  // namespace vantor
