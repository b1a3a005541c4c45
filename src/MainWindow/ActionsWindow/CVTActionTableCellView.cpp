/*
 * Shows one action as a table cell with three stacked labels for name, subject and detail. The
 * labels are created once in initialize, placed whenever the frame changes and refilled whenever
 * the row object is set or refreshed.
 */
#include "CVTActionTableCellView.h"

#include "Actions/Utility/CVTActionRecordText.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "MainWindow/Lists/CVTLUMTableViewController.h"
#include "Platform/Layers/Transaction.h"
#include "Store/Model/CVTAction.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {

void CVTActionTableCellView::initialize() {
    LUMCellView::initialize();
    action_name_field = add_cell_label(*this, 15);
    action_desc_field = add_cell_label(*this, 11);
    action_info_field = add_cell_label(*this, 9);
}

void CVTActionTableCellView::set_frame(const layers::Rect& frame) {
    LUMCellView::set_frame(frame);
    // The labels are null until initialize has run; this one stands for all three.
    if (!action_name_field) return;
    double width = frame.size.width;
    layers::ScopedTransaction quiet(true);
    // At a width of 300 the name gets 285 and the other two 235 each. The lower bound of 0 keeps
    // narrow cells from getting negative widths.
    action_name_field->set_frame({10, 5, std::max(0.0, width - 15), 20});
    action_desc_field->set_frame({10, 25, std::max(0.0, width - 65), 20});
    action_info_field->set_frame({10, 45, std::max(0.0, width - 65), 15});
}

void CVTActionTableCellView::set_object(LUMRowObjectPtr value) {
    LUMCellView::set_object(std::move(value));
    // Reads the member, as value has been moved from.
    update_with_object(object);
}

void CVTActionTableCellView::set_selected(bool value) {
    LUMCellView::set_selected(value);
    if (value) {
        set_background_color(CVTColorManager::shared().accent.with_alpha(0.2).layer_color());
    } else {
        set_background_color(std::nullopt);
    }
}

void CVTActionTableCellView::refresh_row() {
    set_cell_object(*this, current_record_row<CVTAction>(object));
}

void CVTActionTableCellView::update_with_object(const LUMRowObjectPtr& value) {
    auto action = record_of_row<CVTAction>(value);
    // A row without an action gets empty texts, so a reused cell does not keep the previous ones.
    CVTActionRecordText text = action ? CVTActionRecordText::of(*action) : CVTActionRecordText{};
    action_name_field->text_layer->set_string(text.name);
    action_desc_field->text_layer->set_string(text.subject);
    action_info_field->text_layer->set_string(text.detail);
}

}  // namespace vantor
