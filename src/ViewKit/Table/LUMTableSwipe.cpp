// The horizontal swipe of rows: by mouse drag and by horizontal trackpad scrolling.
#include <cmath>

#include "LUMTableView.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

using layers::ScopedTransaction;
using layers::Transaction;

// Maps the raw drag distance to the distance the cells move. Short drags under 20 points follow
// one to one; longer ones follow a logarithm, so the cell lags further behind the pointer the
// further it goes. With a width of 400, q is 100: a drag of 100 gives (0 + 1) * 0.7 * 100 = 70,
// and a drag of 1000 gives 140.
double LUMTableView::damped_swipe_offset(double d) const {
    if (std::abs(d) < 20) return d;
    double q = bounds().size.width * 0.25;
    // A table without width would divide by zero in the logarithm below.
    if (q <= 0) return 0;
    return (std::log10(std::abs(d) / q) + 1) * 0.7 * (d >= 0 ? q : -q);
}

// Start and previous point begin equal, so the first step in swipe_moved is measured from the
// press itself.
void LUMTableView::begin_drag(const LUMEvent& event) {
    if (!use_horizontal_swipe) return;
    my_is_dragging = true;
    start_drag_point = previous_drag_point = content_point(event);
}

void LUMTableView::mouse_dragged(const LUMEvent& event) {
    layers::Point p = content_point(event);
    swipe_moved(&event, false, p.x, p.y);
}

// A press that never grew into a swipe only clears the dragging flag here; the rows were not moved
// and need no return.
void LUMTableView::end_drag(const LUMEvent& event) {
    my_is_dragging = false;
    if (horizontal_swiping) swipe_ended(content_point(event).x);
}

// Shared by mouse and trackpad: x and y are an absolute position in content points, and the
// distance is taken from start_drag_point, not summed up here. The first call that passes the
// thresholds collects the rows and their actions; later calls only move those rows.
void LUMTableView::swipe_moved(const LUMEvent* event, bool from_trackpad, double x, double y) {
    double dx = x - start_drag_point.x;
    double step = x - previous_drag_point.x;
    // Stored before the early returns below, so that step is the last movement alone, even when
    // the swipe starts many events after the press.
    previous_drag_point = {x, y};
    if (dx == 0) return;
    // A swipe starts after 10 points of horizontal travel that is not smaller than the vertical
    // travel: 12 across and 15 down is left alone. Once it has started, neither test is made
    // again.
    if (!horizontal_swiping) {
        if (std::abs(dx) < 10.0) return;
        if (std::abs(dx) < std::abs(y - start_drag_point.y)) return;
    }
    double offset = damped_swipe_offset(dx);
    if (!horizontal_swiping) {
        horizontal_swiping = true;
        // A mouse drag must not scroll the table while it swipes. swipe_ended turns scrolling on
        // again for both kinds of input.
        if (!from_trackpad) scroll_view->scroll_enabled = false;
        horizontal_swipe_rows.clear();
        // Selected rows that have no view at the moment do not join; pooled views carry row -1 and
        // are passed over.
        for (auto& view : row_views) {
            if (view->row >= 0 && selected_rows.contains(view->row)) horizontal_swipe_rows.push_back(view);
        }
        if (!horizontal_swipe_rows.empty()) {
            auto last = horizontal_swipe_rows.back();
            bulk_row_numbers.clear();
            // The last view collected decides for the whole swipe. In a bulk swipe the rows above
            // it join: with that view on row 5, rows 0 to 4 are numbered, and those with a view
            // are appended unless the selection already brought them in.
            is_bulk = last->cell_view && last->cell_view->is_bulk_swipe(event);
            if (is_bulk) {
                for (int r = 0; r < last->row; ++r) bulk_row_numbers.insert(r);
                for (auto& view : row_views) {
                    if (bulk_row_numbers.contains(view->row) &&
                        std::find(horizontal_swipe_rows.begin(), horizontal_swipe_rows.end(), view) == horizontal_swipe_rows.end()) {
                        horizontal_swipe_rows.push_back(view);
                    }
                }
            }
        }
        // The delegate is asked once per swipe and the answer is shared by all the rows. Without a
        // delegate the empty value is still handed over, which replaces actions set by an earlier
        // swipe.
        std::optional<CVTLUMTableSwipeActions> actions;
        if (auto delegate = table_delegatex.lock()) actions = delegate->swipe_actions_for_rows(*this, horizontal_swipe_rows);
        for (auto& view : horizontal_swipe_rows) {
            if (view->cell_view) view->cell_view->set_swipe_actions(actions);
            if (view->action_view) view->action_view->set_swipe_actions(actions);
        }
    }
    double limit = horizontal_swipe_enabled_action_limit;
    bool beyond_limit = offset > limit || offset < -limit;
    bool toward_left = offset < 0;
    double rest = bounds().size.width * 0.5;
    ScopedTransaction quiet(true);
    for (auto& view : horizontal_swipe_rows) {
        auto& cell = view->cell_view;
        auto& action = view->action_view;
        if (!cell || !action) continue;
        // A bulk swipe moving right counts as having no action, whatever the action view offers.
        bool has_action = !(is_bulk && step >= 0) && action->swipe_actions && action->swipe_actions->info_for(toward_left);
        if (!has_action) {
            // Without an action a displaced cell may travel back to its resting centre, but is
            // held there rather than pushed past it. A cell 30 points left of rest (v = -30) with
            // a step of +5 still follows the pointer; at v = 0 the same step pins it at rest.
            double v = cell->position().x - rest;
            if ((step >= 0 && v >= 0) || (step < 0 && v <= 0)) {
                cell->set_position({rest, cell->position().y});
                continue;
            }
        }
        cell->swipe_progress(beyond_limit, toward_left);
        action->swipe_progress(beyond_limit, toward_left);
        // The cell alone moves; the action view stays in place beneath it and is uncovered.
        cell->set_position({rest + offset, cell->position().y});
    }
}

// The damped offset, not the raw distance, is held against the limit. An offset exactly on the
// limit cancels, which agrees with the strict comparison that swipe_moved uses for beyond_limit.
void LUMTableView::swipe_ended(double x) {
    if (!horizontal_swiping) return;
    double offset = damped_swipe_offset(x - start_drag_point.x);
    if (std::abs(offset) <= horizontal_swipe_enabled_action_limit) {
        ScopedTransaction glide;  // the default implicit animation
        double rest = bounds().size.width * 0.5;
        for (auto& view : horizontal_swipe_rows) {
            if (!view->cell_view) continue;
            view->cell_view->set_position({rest, view->cell_view->position().y});
            if (view->action_view) {
                view->action_view->row_action = row_action_type::cancel;
                view->cell_view->swipe_cancelled();
                view->action_view->swipe_cancelled();
            }
        }
    } else {
        perform_swipe(x - start_drag_point.x < 0);
    }
    horizontal_swiping = false;
    scroll_view->scroll_enabled = true;
}

// Sorts the swiped rows by the delegate's disposition: 1 returns the cell to rest and reports the
// action, 0 leaves the row untouched and unreported, other values slide the cell out. Without a
// delegate the disposition is 0. A bulk swipe to the right is refused: its rows go back to rest
// and no action is reported for them.
void LUMTableView::perform_swipe(bool toward_left) {
    bool refused_bulk = is_bulk && !toward_left;
    auto delegate = table_delegatex.lock();
    RowViews keep, leave, remove;
    for (auto& view : horizontal_swipe_rows) {
        int d = delegate ? delegate->swipe_disposition(*this, *view, toward_left) : 0;
        if (refused_bulk || d == 1) {
            keep.push_back(view);
        } else if (d == 0) {
            leave.push_back(view);
        } else {
            remove.push_back(view);
        }
    }
    if (keep.empty() && remove.empty()) return;
    double width = bounds().size.width;
    {
        ScopedTransaction glide;
        // Rows to be removed are reset as well, because one without an action in this direction is
        // not put into sliding and would otherwise stay displaced.
        for (auto* list : {&keep, &remove}) {
            for (auto& view : *list) {
                if (!view->cell_view) continue;
                view->cell_view->set_position({width * 0.5, view->cell_view->position().y});
                if (view->action_view) {
                    view->action_view->row_action = row_action_type::cancel;
                    view->cell_view->swipe_cancelled();
                    view->action_view->swipe_cancelled();
                }
            }
        }
    }
    auto has_info = [&](const RowViewPtr& view) {
        return !refused_bulk && view->action_view && view->action_view->swipe_actions &&
               view->action_view->swipe_actions->info_for(toward_left).has_value();
    };
    // acting is what the delegate is told about, kept and removed rows alike; sliding is the part
    // of it whose cells leave the table.
    RowViews acting, sliding;
    for (auto* list : {&keep, &remove}) {
        for (auto& view : *list) {
            if (has_info(view)) acting.push_back(view);
        }
    }
    for (auto& view : remove) {
        if (has_info(view)) sliding.push_back(view);
    }
    std::weak_ptr<LUMTableView> weak = self();
    Transaction::begin();
    // Set before the layer changes it has to wait for. The block holds the row views strongly but
    // the table weakly, so a running animation does not keep a closed table alive.
    Transaction::set_completion_block([weak, acting, sliding, toward_left] {
        auto table = weak.lock();
        if (!table) return;
        for (auto& view : sliding) {
            if (view->action_view) view->action_view->swipe_finished();
        }
        if (auto d = table->table_delegatex.lock()) d->did_swipe_rows(*table, acting, toward_left);
    });
    for (auto& view : sliding) {
        if (!view->action_view) continue;
        view->action_view->row_action = toward_left ? row_action_type::left : row_action_type::right;
        if (view->cell_view) view->cell_view->swipe_committed(toward_left);
        view->action_view->swipe_committed(toward_left);
        // Cells are placed by their centre: with a width of 400 the centre goes to -800 or 800, so
        // the cell lies wholly outside the row.
        if (view->cell_view) view->cell_view->set_position({toward_left ? -2 * width : 2 * width, view->cell_view->position().y});
    }
    Transaction::commit();
}

void LUMTableView::trackpad_swipe_changed(const LUMEvent& event) {
    const InputEvent& e = event.ns_event;
    // The platform's scrollingDeltaX is positive toward the left of the content; GTK's the other way round.
    double delta = -e.scroll_dx;
    // Sums the deltas into a virtual pointer position. A scroll_dx of -8 adds 8 when the direction
    // is inverted and takes 8 away when it is not. The y handed on equals the start's y, so the
    // vertical test in swipe_moved cannot hold a trackpad swipe back.
    progressive_swipe += e.direction_inverted ? delta : -delta;
    swipe_moved(&event, true, start_drag_point.x + progressive_swipe, start_drag_point.y);
}

void LUMTableView::horizontal_swipe_began(const LUMEvent& event) {
    if (!use_horizontal_swipe) return;
    // The sum and both drag points are reset before mouse_down sees the event, so nothing of the
    // previous gesture is carried into this one.
    progressive_swipe = 0;
    start_drag_point = previous_drag_point = content_point(event);
    mouse_down(event);
}

void LUMTableView::horizontal_swipe_changed(const LUMEvent& event) { trackpad_swipe_changed(event); }

void LUMTableView::horizontal_swipe_ended(const LUMEvent&) {
    // Rebuilds the same x that the last change passed on; the sum may therefore be cleared only
    // afterwards.
    swipe_ended(start_drag_point.x + progressive_swipe);
    progressive_swipe = 0;
}

}  // namespace vantor
