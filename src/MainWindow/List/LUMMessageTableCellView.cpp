#include "LUMMessageTableCellView.h"

#include <glibmm/ustring.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Content/Parsing/CVTAddressUtility.h"
#include "Core/Utilities/CVTDateUtility.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Platform/Layers/Transaction.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {

namespace {

constexpr double text_x = 27;

std::shared_ptr<LUMLabelView> make_row_label(LUMView& parent, const char* name, double font_size) {
    auto label = lum_make<LUMLabelView>();
    label->set_name(name);
    label->text_layer->set_font_size(font_size);
    label->text_layer->set_truncation_mode(layers::TextTruncation::end);
    parent.add_sub_view(label);
    return label;
}

void set_color(LUMLabelView& label, const CVTColor& color) {
    label.custom_color = true;
    label.text_layer->set_foreground_color(color.layer_color());
}

// The first characters of a text, never cutting one in two.
std::string prefix(const std::optional<std::string>& text, std::size_t characters) {
    if (!text) return {};
    Glib::ustring whole(*text);
    if (!whole.validate()) return {};
    return whole.size() > characters ? std::string(whole.substr(0, characters)) : *text;
}

bool is_blank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

bool unified_view() {
    auto folder = CVTAccountManager::shared()->my_selected_folder;
    auto account = folder ? folder->account() : nullptr;
    return account && account->accountType_case() == account_type::all;
}

std::string sender_text(const CVTMessage& message) {
    auto from = message.from();
    if (!from) return {};
    if (!unified_view()) return CVTAddressUtility::display_name(from.get(), false);
    std::string name = is_blank(from->firstName()) ? CVTAddressUtility::display_name(from.get(), false) : *from->firstName();
    auto account = message.account();
    return name + " to " + CVTAccountUtility::display_name(account.get());
}

}  // namespace

void LUMMessageTableCellView::initialize() {
    LUMCellView::initialize();
    auto& colors = CVTColorManager::shared();
    filino_view = lum_make<LUMView>();
    filino_view->set_name("filino_view");
    filino_view->set_background_color(colors.lightGray.layer_color().with_alpha(0.2));
    add_sub_view(filino_view);
    date_label = make_row_label(*this, "date_label", 13);
    date_label->text_layer->set_alignment_mode(layers::TextAlignment::right);
    set_color(*date_label, colors.accent);
    from_label = make_row_label(*this, "from_label", 13);
    set_color(*from_label, colors.subjectUnselected);
    thread_border = make_row_label(*this, "thread_border", 11);
    thread_border->set_corner_radius(5);
    thread_border->set_border_width(1);
    thread_border->set_border_color(colors.subject.layer_color());
    thread_border->set_hidden(true);
    thread_label = make_row_label(*thread_border, "thread_label", 11);
    thread_label->text_layer->set_alignment_mode(layers::TextAlignment::center);
    set_color(*thread_label, colors.subject);
    subject_label = make_row_label(*this, "subject_label", 19);
    set_color(*subject_label, colors.subject);
    detail_label = make_row_label(*this, "detail_label", 12);
    detail_label->text_layer->set_wrapped(true);
    set_color(*detail_label, colors.subjectUnselected);
    unread_view = lum_make<LUMView>();
    unread_view->set_name("unread_view");
    unread_view->set_corner_radius(5);
    add_sub_view(unread_view);
    starred_view = make_row_label(*this, "starred_view", 13);
    starred_view->text_layer->set_alignment_mode(layers::TextAlignment::center);
    set_color(*starred_view, colors.accent);
    selection_view = lum_make<LUMView>();
    selection_view->set_name("selection");
    add_sub_view(selection_view);
}

void LUMMessageTableCellView::set_frame(const layers::Rect& frame) {
    LUMCellView::set_frame(frame);
    if (!date_label) return;
    layout_fields(frame.size.width);
    if (auto sort = record_of_row<CVTThreadSort>(object)) show_subject_line(*sort);
}

void LUMMessageTableCellView::layout_fields(double width) {
    layers::ScopedTransaction quiet(true);
    const double height = frame().size.height;
    filino_view->set_frame({0, height - 1, width, 1});
    double date_width = std::ceil(date_label->text_layer->preferred_size().width);
    date_label->set_frame({std::max(0.0, width - 20 - date_width), 15, date_width, 15});
    from_label->set_frame({text_x, 15, std::max(0.0, date_label->frame().origin.x - 5 - text_x), 20});
    detail_label->set_frame({text_x, 53, std::max(0.0, width - text_x - 24), std::max(0.0, height - 53 - 15)});
    unread_view->set_frame({7, 37, 10, 10});
    starred_view->set_frame({5, 14, 16, 18});
    selection_view->set_frame({0, 0, width, height});
}

void LUMMessageTableCellView::set_object(LUMRowObjectPtr value) {
    LUMCellView::set_object(std::move(value));
    object_changed();
}

void LUMMessageTableCellView::set_selected(bool value) {
    LUMCellView::set_selected(value);
    selection_view->set_background_color(CVTColorManager::shared().accent.with_alpha(value ? 0.1 : 0).layer_color());
}

void LUMMessageTableCellView::set_swipe_background(bool swiping) {
    // Clear at rest: the pane's own background shows through, which is not white on this desktop.
    layers::ScopedTransaction quiet(true);
    if (!swiping) {
        set_background_color(std::nullopt);
    } else {
        set_background_color(is_dark_mode() ? CVTColorManager::shared().folder_background.layer_color()
                                            : layers::Color::white(1));
    }
}

void LUMMessageTableCellView::refresh_row() {
    // A thread that is gone keeps its last look until its row is taken away.
    if (auto fresh = current_record_row<CVTThreadSort>(object)) set_cell_object(*this, std::move(fresh));
}

void LUMMessageTableCellView::object_changed() {
    auto sort = record_of_row<CVTThreadSort>(object);
    if (!sort || !sort->thread() || !sort->message()) return;
    message = sort->message();
    layers::ScopedTransaction quiet(true);
    from_label->text_layer->set_string(sender_text(*message));
    auto date = message->date();
    date_label->text_layer->set_string(date ? CVTDateUtility::list_date_string(*date) : std::string());
    detail_label->text_layer->set_string(prefix(message->snippet(), 120));
    auto& colors = CVTColorManager::shared();
    unread_view->set_background_color(message->unread() >= 1 ? std::optional(colors.accent.layer_color()) : std::nullopt);
    starred_view->text_layer->set_string(message->starred() >= 1 ? "★" : "");
    layout_fields(frame().size.width);
    show_subject_line(*sort);
}

void LUMMessageTableCellView::show_subject_line(const CVTThreadSort& sort) {
    auto thread = sort.thread();
    if (!thread || !message) return;
    double right = (superlayer() ? superlayer()->bounds().size.width : 350) - 20;
    auto count = CVTThreadUtility::messages_for_folder(*thread, CVTAccountManager::shared()->my_selected_folder).size();
    thread_border->set_hidden(count < 2);
    if (count >= 2) {
        thread_label->text_layer->set_string(std::to_string(count));
        thread_border->set_frame({right - 15, 34, 15, 15});
        thread_label->set_frame({0, 0, 15, 15});
        right -= 15;
    }
    std::string text = prefix(message->subject(), 50);
    if (text.empty()) text = "This message has no subject";
    if (std::dynamic_pointer_cast<CVTLocalMessage>(message)) {
        text = "[Local Draft] " + text;
    } else if (CVTThreadUtility::threads_any_in_drafts({thread})) {
        text = "[Draft] " + text;
    }
    subject_label->text_layer->set_string(text);
    double width = std::max(0.0, right - text_x - 5);
    width = std::min(width, std::ceil(subject_label->text_layer->preferred_size().width));
    subject_label->set_frame({text_x, 30, width, 25});
}

}  // namespace vantor
