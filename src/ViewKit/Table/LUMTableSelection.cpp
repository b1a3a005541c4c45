// The table's selection and its mouse, menu and key input.
#include <gtkmm.h>

#include <optional>

#include "LUMTableView.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

// Must run after each change of selected_rows. It keeps lastx_selected_row on a selected row,
// falling back to the highest: with 2, 5 and 7 selected and 5 last, removing 5 makes it 7. An
// empty selection sets all three to 0.
void LUMTableView::update_selection_bounds() {
    min_selected_row = selected_rows.empty() ? 0 : *selected_rows.begin();
    max_selected_row = selected_rows.empty() ? 0 : *selected_rows.rbegin();
    if (!selected_rows.contains(lastx_selected_row)) lastx_selected_row = max_selected_row;
}

// Selects or deselects one row, and the delegate can refuse either. A row already in the wanted
// state returns early, so no repeated notification is sent.
void LUMTableView::set_row_selected(int row, bool selected, bool notify, bool remember_last, bool by_user) {
    if (!ask_can_select(row, true)) return;
    if (selected) {
        if (selected_rows.contains(row)) return;
        selected_rows.insert(row);
        // Set after the insert, since update_selection_bounds would replace a last row that is not
        // yet in the set.
        if (remember_last) lastx_selected_row = row;
    } else {
        if (!selected_rows.erase(row)) return;
    }
    update_selection_bounds();
    if (auto view = view_for_row(row)) {
        // A selection the program makes (a list loaded, a row taken away) shows at once; the user's own fades in.
        std::optional<layers::ScopedTransaction> quiet;
        // The optional opens the transaction only when needed, yet keeps it alive across
        // set_selected.
        if (!by_user) quiet.emplace(true);
        view->set_selected(selected);
    }
    if (notify) tell_row_selection_changed(row, selected, by_user);
}

// Sends no notification and does not remember the last row; the caller does both once for the
// whole range.
void LUMTableView::select_rows(const std::set<int>& rows) {
    for (int row : rows) set_row_selected(row, true, false, false, true);
}

void LUMTableView::select_all() {
    if (!allow_multiple_selection) return;
    selected_rows.clear();
    std::vector<int> all;
    for (int row = 0; row < number_of_rows; ++row) {
        all.push_back(row);
        if (!ask_can_select(row, true) || selected_rows.contains(row)) continue;
        selected_rows.insert(row);
        // Ends on the last row that could be selected, so the arrow keys go on from there.
        lastx_selected_row = row;
        update_selection_bounds();
        if (auto view = view_for_row(row)) view->set_selected(true);
    }
    // One call covers the whole table instead of one call for each row.
    if (auto delegate = table_delegatex.lock()) delegate->rows_selection_changed(*this, all, true, false);
}

// Drops the selected rows except the one to keep; -1 matches no row, so it means keep none. Rows
// the delegate refuses to change stay selected.
void LUMTableView::deselect_rows_except(std::optional<int> keep, bool all, bool notify) {
    int kept = all || !keep ? -1 : *keep;
    // The loop erases from selected_rows, so it walks a copy; the contains test below skips rows
    // that a notification has removed in the meantime.
    std::set<int> copy = selected_rows;
    for (int row : copy) {
        if (row == kept) continue;
        if (!ask_can_select(row, true) || !selected_rows.contains(row)) continue;
        selected_rows.erase(row);
        update_selection_bounds();
        if (auto view = view_for_row(row)) view->set_selected(false);
        if (notify) tell_row_selection_changed(row, false, false);
    }
}

// Applies a click or an arrow key to the selection. key_direction is 2 for up, 1 for down and 0
// for the mouse.
void LUMTableView::select_row(int row, const LUMEvent* event, int key_direction) {
    if (row < 0 || row > number_of_rows - 1) return;
    if (auto delegate = table_delegatex.lock()) delegate->row_clicked(*this, row, event);
    // Read after row_clicked, so a change the delegate makes there is taken into account.
    bool was_selected = selected_rows.contains(row);
    // Without an event there is no modifier to read: GTK offers no "current event" outside its handlers.
    if (event) {
        const InputEvent& e = event->ns_event;
        if (e.shift() && allow_multiple_selection) {
            if (selected_rows.empty()) {
                set_row_selected(row, true, true, true, true);
                return;
            }
            if (e.type == InputEvent::Type::key_down) {
                if (key_direction == 2) {
                    // Moving up into selected rows shrinks the range from below: with 3 to 5
                    // selected and 5 last, row is 4 and 5 is dropped.
                    if (was_selected) {
                        set_row_selected(row + 1, false, true, true, true);
                    } else {
                        set_row_selected(row, true, true, true, true);
                    }
                } else if (key_direction == 1) {
                    if (was_selected && selected_rows.contains(lastx_selected_row)) {
                        set_row_selected(lastx_selected_row, false, true, true, true);
                        // Dropping the last row has just moved it to the maximum, but a range
                        // shrinking from above needs its new top: with 2 to 4 selected and 2 last,
                        // 2 goes and the last row must be 3, not 4.
                        lastx_selected_row = min_selected_row;
                    } else if (!was_selected) {
                        set_row_selected(row, true, true, true, true);
                    }
                }
                return;
            }
            if (e.type == InputEvent::Type::mouse_down && e.button == 1 && !was_selected) {
                // Saved first, because clearing and refilling the selection moves
                // lastx_selected_row. With anchor 5 and a click on 2, it ends up on 2; restoring 5
                // lets the next Shift-click extend from the same row.
                int anchor = lastx_selected_row;
                std::set<int> range;
                for (int r = std::min(anchor, row); r <= std::max(anchor, row); ++r) range.insert(r);
                deselect_rows_except(std::nullopt, true, false);
                select_rows(range);
                tell_row_selection_changed(row, true, true);
                lastx_selected_row = anchor;
            }
            return;
        }
        if (e.command() && allow_multiple_selection && e.type == InputEvent::Type::mouse_down && e.button == 1) {
            set_row_selected(row, !was_selected, true, true, true);
            return;
        }
    }
    // A plain click or move selects that row alone, also when it is one of a larger selection (after
    // Control-A): the next command must not act on rows the user has moved away from.
    if (was_selected && selected_rows.size() == 1) return;
    // The others go without notifications; the single call that follows reports the change.
    deselect_rows_except(row, false, false);
    if (!was_selected) {
        set_row_selected(row, true, true, true, true);
        return;
    }
    // set_row_selected would return early for a row that is already selected, so the last row and
    // the notification are handled here.
    lastx_selected_row = row;
    tell_row_selection_changed(row, true, true);
}

layers::Point LUMTableView::content_point(const LUMEvent& event) const {
    // The event is in the root view's space, which is the tree's root space.
    const layers::Layer* top = this;
    while (top->superlayer()) top = top->superlayer();
    // The scroller's bounds origin is the scroll offset, so the result is in content coordinates:
    // 30 points below its top at offset 400 gives y 430.
    return scroll_view->scroller->convert_point_from(event.ns_event.location, top);
}

// With rows 40 high, y 430 is row 10. A row height of 0 yields no row instead of a division by
// zero.
std::optional<int> LUMTableView::pointer_row(const LUMEvent& event) const {
    double y = content_point(event).y;
    if (y > table_height || row_height <= 0) return std::nullopt;
    return int(y / row_height);
}

void LUMTableView::mouse_down(const LUMEvent& event) {
    if (event.ns_event.option()) return;
    auto row = pointer_row(event);
    if (!row) {
        if (allow_empty_selection) {
            deselect_rows_except(std::nullopt, true, true);
            // Row -1 reports the click on empty space itself, after the calls for the rows just
            // deselected.
            tell_row_selection_changed(-1, false, false);
        }
        return;
    }
    select_row(*row, &event, 0);
}

Glib::RefPtr<Gio::MenuModel> LUMTableView::menu_for_event(const LUMEvent& event) {
    auto row = pointer_row(event);
    if (!row) return {};
    auto delegate = table_delegatex.lock();
    return delegate ? delegate->menu_for_row(*this, *row, event) : nullptr;
}

void LUMTableView::right_mouse_up(const LUMEvent& event) {
    if (auto row = pointer_row(event)) tell_right_click(*row, event);
}

bool LUMTableView::key_down(const LUMEvent& event) {
    const InputEvent& e = event.ns_event;
    // Masks out other state bits, such as Num Lock, so that they do not count as modifiers.
    auto mods = e.modifiers & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_LOCK_MASK);
    if ((e.keyval == GDK_KEY_a || e.keyval == GDK_KEY_A) && e.command()) {
        select_all();
        return true;
    }
    // Arrows and the page keys move with any modifiers (Shift extends); the letters move only as plain keys
    // (Caps Lock aside): Control-Alt-J or Control-Shift-J is no move of the list's.
    bool letter = e.keyval == GDK_KEY_j || e.keyval == GDK_KEY_k || e.keyval == GDK_KEY_J || e.keyval == GDK_KEY_K;
    if (letter && (mods & ~GDK_LOCK_MASK) != 0) return false;
    int target = -1;
    int direction = 0;
    switch (e.keyval) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
        case GDK_KEY_j:
        case GDK_KEY_J:
            target = std::max(lastx_selected_row - 1, 0);
            direction = 2;
            break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
        case GDK_KEY_k:
        case GDK_KEY_K:
            // The outer max turns the -1 of an empty table into 0, which select_row then rejects.
            target = std::max(std::min(lastx_selected_row + 1, number_of_rows - 1), 0);
            direction = 1;
            break;
        // Home, End and the page keys scroll only; the selection stays as it is.
        case GDK_KEY_Home:
            scroll_view->scroll_to(lum_scroll::programmatic, true, 0, 0);
            return true;
        case GDK_KEY_Page_Up:
            scroll_view->scroll_by(lum_scroll::programmatic, &event, true, false, 0, -scroll_view->frame().size.height);
            return true;
        case GDK_KEY_End:
            scroll_view->scroll_to(lum_scroll::programmatic, true, 0,
                                   std::max(scroll_view->content_size.height - scroll_view->frame().size.height, 0.0));
            return true;
        case GDK_KEY_Page_Down:
            scroll_view->scroll_by(lum_scroll::programmatic, &event, true, false, 0, scroll_view->frame().size.height);
            return true;
        default:
            return false;
    }
    select_row(target, &event, direction);
    auto shown = visible_rows(0);
    // Scrolls only when the target is out of view, so moving among visible rows leaves the list
    // still.
    if (shown.empty() || target < shown.front() || target > shown.back()) scroll_to_row(target, false, true);
    return true;
}

}  // namespace vantor
