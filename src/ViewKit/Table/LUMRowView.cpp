/*
 * Keeps a table row and its two optional parts, action_view and cell_view, in step. Row number,
 * selection and object are stored on the row and then copied to whichever parts exist, so they
 * should be changed through these setters rather than by writing the fields. Swipe events are
 * passed on the same way, cell first, while some calls concern one part alone.
 */
#include "LUMRowView.h"

#include "LUMTableView.h"

#include "Core/Utilities/TypeNames.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

bool LUMBaseRowView::is_current_row() const {
    // Being selected is not enough: with several rows selected, only the table's
    // lastx_selected_row is current. A row whose table is gone is never current.
    auto shown = table.lock();
    return selected && shown && shown->lastx_selected_row == row;
}

void LUMRowView::set_row(int value) {
    row = value;
    if (action_view) action_view->row = value;
    if (cell_view) cell_view->row = value;
}

void LUMRowView::set_selected(bool value) {
    selected = value;
    if (action_view) action_view->selected = value;
    if (cell_view) cell_view->set_selected(value);
}

void LUMRowView::row_created() {
    if (action_view) action_view->row_created();
    if (cell_view) cell_view->row_created();
}

void LUMRowView::set_object(LUMRowObjectPtr value) {
    object = value;
    // Through the parts' own hook: a cell fills itself from the object it is given.
    if (action_view) action_view->set_object(value);
    // This is the last use of the pointer, so it is moved; the earlier uses need their own copies.
    if (cell_view) cell_view->set_object(std::move(value));
}

void LUMRowView::layout_row() {
    double mid = bounds().size.width * 0.5;
    if (action_view) {
        // Only x is centred again, for instance to 200 in a row 400 wide; y is kept, so a vertical
        // offset survives a new layout.
        action_view->set_position({mid, action_view->position().y});
        action_view->layout_row();
    }
    if (cell_view) cell_view->set_position({mid, cell_view->position().y});
}

void LUMRowView::refresh_row() {
    if (cell_view) cell_view->refresh_row();
}

// A row without a cell answers false.
bool LUMRowView::is_bulk_swipe(const LUMEvent* event) { return cell_view && cell_view->is_bulk_swipe(event); }

void LUMRowView::set_swipe_actions(const std::optional<CVTLUMTableSwipeActions>& actions) {
    if (cell_view) cell_view->set_swipe_actions(actions);
    if (action_view) action_view->set_swipe_actions(actions);
}

void LUMRowView::swipe_progress(bool beyond_limit, bool toward_left) {
    if (cell_view) cell_view->swipe_progress(beyond_limit, toward_left);
    if (action_view) action_view->swipe_progress(beyond_limit, toward_left);
}

void LUMRowView::swipe_committed(bool toward_left) {
    if (cell_view) cell_view->swipe_committed(toward_left);
    if (action_view) action_view->swipe_committed(toward_left);
}

void LUMRowView::swipe_cancelled() {
    if (cell_view) cell_view->swipe_cancelled();
    if (action_view) action_view->swipe_cancelled();
}

void LUMRowView::set_animating(bool flag) {
    // Goes to the cell alone; the action view is not told.
    if (cell_view) cell_view->set_animating(flag);
}

void LUMRowView::swipe_finished() {
    // The counterpart for the action view: here the cell is not told.
    if (action_view) action_view->swipe_finished();
}

std::string LUMRowView::description() const {
    // typeid on the dereferenced object gives the record's dynamic type, as LUMRowObject is
    // polymorphic; the null test must come first, since typeid of a null dereference throws.
    return "LUMRowView " + std::string(object ? typeid(*object).name() : "nil") + " " +
           object_description(this, typeid(*this));
}

}  // namespace vantor
