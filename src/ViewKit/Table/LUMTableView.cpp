/*
 * Shows a scrolling list of equally high rows with a limited number of row views that are reused.
 * Counts, views and selection rules come from a weakly held delegate, with defaults when there is
 * none. Scrolling, resizing and full reloads lead to reload_data, which keeps the views already on
 * rows near the visible part, takes further ones from the pool or makes them, and hides the rest.
 * row_views also contains the pooled views, which carry row -1 after a reload, while
 * unused_row_views lists the pool alone. The row count and the document height have to be brought
 * up to date before visible rows are worked out.
 */
#include "LUMTableView.h"

#include <algorithm>
#include <cmath>

#include "Core/Singletons/Log.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

using layers::ScopedTransaction;

LUMTableView::LUMTableView() = default;

void LUMTableView::initialize() {
    LUMView::initialize();
    scroll_view = lum_make<LUMScrollView>();
    setup_table();
    // Remembers the size just laid out, so that bounds_changed does nothing until the size really
    // differs.
    laid_out_size_ = bounds().size;
    if (!registered_bound_listener) register_bounds_listener();
}

void LUMTableView::setup_table() {
    disable_implicit_animations();
    ScopedTransaction quiet(true);
    scroll_view->set_frame(bounds());
    scroll_view->knob_visibility = knob_visibility::vertical;
    // The scroll view and the document follow the table's size through bounds_changed, which also fits the rows.
    scroll_view->document->set_autoresizing_mask(layers::autoresize_none);
    scroll_view->update_knob_visibility();
    scroll_view->scroll_delegatex = std::static_pointer_cast<LUMScrollViewProtocol>(self());
    scroll_view->set_autoresizing_mask(layers::autoresize_none);
    add_sub_view(scroll_view);
}

// --- delegate forwarders ---------------------------------------------------------------------------------

int LUMTableView::ask_number_of_rows() {
    auto delegate = table_delegatex.lock();
    // No delegate means an empty table, and a negative answer is raised to zero, so later range
    // arithmetic starts from a valid count.
    return delegate ? std::max(0, delegate->number_of_rows(*this)) : 0;
}

// The delegate may supply a view itself; when it returns none, the pool or a newly made view
// serves.
RowViewPtr LUMTableView::ask_row_view_for_row(int row) {
    if (auto delegate = table_delegatex.lock()) {
        if (auto view = delegate->row_view_for_row(*this, row)) return view;
    }
    return get_unused_row(row);
}

// Builds a bare row with its optional parts. The action view and the cell are made only when their
// feature is switched on and a delegate returns one, so code using a row has to test both for
// null.
RowViewPtr LUMTableView::ask_new_row_view() {
    auto delegate = table_delegatex.lock();
    RowViewPtr view = delegate ? delegate->make_row_view(*this) : nullptr;
    if (!view) view = lum_make<LUMRowView>();
    if (use_horizontal_swipe && delegate) {
        if (auto action = delegate->make_action_view(*this)) {
            view->add_sub_view(action);
            action->row_view = view;
            view->action_view = action;
        }
    }
    if (use_cells && delegate) {
        if (auto cell = delegate->make_cell_view(*this)) {
            view->add_sub_view(cell);  // after the action view: it lies above it
            cell->row_view = view;
            view->cell_view = cell;
        }
    }
    return view;
}

void LUMTableView::tell_right_click(int row, const LUMEvent& event) {
    if (auto delegate = table_delegatex.lock()) delegate->right_click(*this, row, event);
}

void LUMTableView::tell_row_selection_changed(int row, bool selected, bool by_user) {
    if (auto delegate = table_delegatex.lock()) delegate->row_selection_changed(*this, row, selected, by_user);
}

bool LUMTableView::ask_can_select(int row, bool by_user) {
    auto delegate = table_delegatex.lock();
    // Without a delegate there is no objection and the row can be selected.
    return !delegate || delegate->can_select(*this, row, by_user);
}

void LUMTableView::tell_rows_reloaded(const RowViews& views) {
    if (auto delegate = table_delegatex.lock()) delegate->rows_reloaded(*this, views);
}

// --- model, pool and reload ------------------------------------------------------------------------------

void LUMTableView::update_table_height() {
    ScopedTransaction quiet(true);
    table_height = number_of_rows * row_height;
    double width = bounds().size.width;
    scroll_view->content_size = {width, table_height};
    scroll_view->document->set_frame({0, 0, width, table_height});
    scroll_view->update_knob_visibility();
    // Set a second time so that the document ends with this frame after the knobs have been
    // updated.
    scroll_view->document->set_frame({0, 0, width, table_height});
}

// Gives the row numbers in view, widened by margin at both ends and cut to the existing rows. With
// rows 20 high, the view at 100 and 200 high, and 50 rows, top is 5 and bottom is 300 / 20 - 1 =
// 14; a margin of 2 gives 3 to 16. The list is empty without rows or without a row height.
std::vector<int> LUMTableView::visible_rows(int margin) const {
    std::vector<int> rows;
    if (number_of_rows <= 0 || row_height <= 0) return rows;
    layers::Rect r = scroll_view->visible_rect();
    int top = std::max(int(r.origin.y / row_height), 0);
    int first = std::max(top - margin, 0);
    int bottom = int((r.origin.y + r.size.height) / row_height) - 1;
    if (bottom >= number_of_rows) bottom = number_of_rows - 1;
    int last = bottom + margin;
    if (last >= number_of_rows) last = number_of_rows - 1;
    for (int row = first; row <= last; ++row) rows.push_back(row);
    return rows;
}

// Pass a real row: pooled views carry -1, so asking for -1 would return one of them.
RowViewPtr LUMTableView::view_for_row(int row) const {
    for (auto& view : row_views) {
        if (view->row == row) return view;
    }
    return nullptr;
}

void LUMTableView::place_row(LUMRowView& view, int row, double lift) {
    // Positions are centres: row 3 at a height of 40 lies at 140, and a lift of 20 puts it at 120.
    view.set_position({bounds().size.width * 0.5, row * row_height + row_height * 0.5 - lift});
}

void LUMTableView::attach_to_document(const RowViewPtr& view) {
    // A reused view still sits in the document and keeps its place in the stacking; one without a
    // parent gives null here and is added.
    if (dynamic_cast<LUMView*>(view->superlayer())) return;
    scroll_view->document->add_sub_view(view);
}

void LUMTableView::detach_row_view(LUMRowView& view) {
    // The host view is cleared and the empty value passed on before the layer leaves its parent.
    view.nsview.reset();
    view.propagate_host_view(view.nsview);
    view.refresh_scale_and_appearance();
    view.remove_from_superlayer();
}

void LUMTableView::scroll_back_to_top() {
    auto clamped = scroll_view->clamped_scroll_point(0, 0);
    if (clamped.unchanged) return;
    ScopedTransaction quiet(true);
    scroll_view->set_scroll_origin(lum_scroll::programmatic, false, clamped.x, clamped.y);
    scroll_view->layout_knobs();
}

// Brings the views in line with the delegate's current rows. Rows that already have a view keep
// it, and are refreshed only if one of the two flags asks for it; notify_reloaded also tells the
// delegate at the end. An empty table drops its views and its selection, goes back to the top and
// returns without that notice.
void LUMTableView::reload_data(bool notify_reloaded, bool refresh_rows) {
    number_of_rows = ask_number_of_rows();
    update_table_height();
    if (number_of_rows == 0) {
        ScopedTransaction quiet(true);
        remove_all_row_views();
        scroll_back_to_top();
        return;
    }
    if (waiting_batches_ > 0) {
        // The views still carry the rows as shown: they show their own records again, and the batch's end fills
        // the rows.
        if (notify_reloaded || refresh_rows) {
            for (auto& view : row_views) {
                if (view->row >= 0) view->refresh_row();
            }
        }
        if (notify_reloaded) tell_rows_reloaded(row_views);
        return;
    }
    std::vector<int> visible = visible_rows(20);
    // With nothing visible the range becomes 0 to -1: no row counts as shown, by_row has length
    // zero and the views go to the pool.
    int first = visible.empty() ? 0 : visible.front(), last = visible.empty() ? -1 : visible.back();
    auto shown = [&](int row) { return row >= first && row <= last; };
    auto leaving = [&](const RowViewPtr& view) {
        return std::find(leaving_views_.begin(), leaving_views_.end(), view) != leaving_views_.end();
    };

    // The views already showing a visible row, by row; the others form the pool, numbered none.
    std::vector<RowViewPtr> by_row(size_t(last - first + 1));
    unused_row_views.clear();
    {
    ScopedTransaction quiet(true);
    for (auto& view : row_views) {
        // Rows still animating out are neither pooled nor renumbered; the end of their batch
        // releases them.
        if (leaving(view)) continue;
        // The first view found for a row keeps it; a second one with the same number goes to the
        // pool, so a row is not drawn twice.
        if (shown(view->row) && !by_row[size_t(view->row - first)]) {
            by_row[size_t(view->row - first)] = view;
        } else {
            view->set_row(-1);
            unused_row_views.push_back(view);
        }
    }
    for (int row = first; row <= last; ++row) {
        if (auto& existing = by_row[size_t(row - first)]) {
            if (notify_reloaded || refresh_rows) existing->refresh_row();
            continue;
        }
        RowViewPtr view = ask_row_view_for_row(row);
        place_row(*view, row);
        // A view from the pool was taken out of row_views by get_unused_row, so this does not
        // enter it twice.
        row_views.push_back(view);
        attach_to_document(view);
        view->refresh_row();
    }
    // What the pool keeps is drawn nowhere: a view left where it was would show its old row under the new one.
    for (auto& view : unused_row_views) {
        // get_unused_row shows the view again when it is given a row.
        if (!view->hidden()) view->set_hidden(true);
    }
    }
    if (notify_reloaded) tell_rows_reloaded(row_views);
}

// Takes a view from the end of the pool, or makes one when the pool is empty. The view leaves both
// lists, so the caller has to place it and enter it in row_views again.
RowViewPtr LUMTableView::get_unused_row(int row) {
    if (unused_row_views.empty()) return make_row(row);
    RowViewPtr view = unused_row_views.back();
    log_verbose("get_unused_row " + std::to_string(view->row));
    unused_row_views.pop_back();
    auto it = std::find(row_views.begin(), row_views.end(), view);
    if (it != row_views.end()) {
        row_views.erase(it);
    } else {
        log_verbose("cannot find " + view->description());
    }
    ScopedTransaction quiet(true);
    // The view may have been hidden, faded or selected in its earlier use; these states are reset
    // for the new row.
    view->set_hidden(false);
    view->set_opacity(1.0);
    view->set_selected(selected_rows.contains(row));
    view->set_row(row);
    view->layout_row();
    return view;
}

// Makes a view with size, row number and selection already set. The caller still has to place it,
// attach it to the document and add it to row_views.
RowViewPtr LUMTableView::make_row(int row) {
    ScopedTransaction quiet(true);
    RowViewPtr view = ask_new_row_view();
    double width = bounds().size.width;
    view->set_frame({0, 0, width, row_height});
    // The parts fill the row; centred, so that the swipe's x of a cell is its offset from rest.
    for (LUMView* part : {static_cast<LUMView*>(view->action_view.get()), static_cast<LUMView*>(view->cell_view.get())}) {
        if (part) part->set_frame({0, 0, width, row_height});
    }
    view->set_row(row);
    view->set_selected(selected_rows.contains(row));
    view->table = self();
    if (view->action_view) view->action_view->table = self();
    if (view->cell_view) view->cell_view->table = self();
    // Called after the table links and the row number are set, so that the row can rely on them in
    // its own set-up.
    view->row_created();
    ++rows_made_;
    return view;
}

void LUMTableView::drop_row_views() {
    // A pooled view can stand in both lists and is then detached twice, so detach_row_view has to
    // bear a second call. The selection is kept here; remove_all_row_views is the one that clears
    // it.
    for (auto* list : {&row_views, &unused_row_views}) {
        for (auto& view : *list) detach_row_view(*view);
    }
    row_views.clear();
    unused_row_views.clear();
}

void LUMTableView::remove_all_row_views() {
    drop_row_views();
    selected_rows.clear();
    update_selection_bounds();
}

void LUMTableView::redraw_rows() {
    std::weak_ptr<LUMTableView> weak = self();
    // Waits for pending batches, since dropping the views in the middle of an animation would take
    // its rows away. The selection survives: make_row reads it from selected_rows when the new
    // views are made.
    after_batches([weak] {
        auto table = weak.lock();
        if (!table) return;
        {
            ScopedTransaction quiet(true);
            table->drop_row_views();
        }
        table->reload_data(true, false);
    });
}

// Keeps the row's y, and each part's x, so a cell that is partly swiped aside stays displaced by
// the same left edge: at -60 in a row 400 wide it is still at -60 when the row is 500 wide.
void LUMTableView::fit_row_width(LUMRowView& view, double width) {
    view.set_bounds({0, 0, width, row_height});
    view.set_position({width * 0.5, view.position().y});
    for (LUMView* part : {static_cast<LUMView*>(view.action_view.get()), static_cast<LUMView*>(view.cell_view.get())}) {
        if (part) part->set_frame({part->frame().origin.x, 0, width, row_height});
    }
}

void LUMTableView::bounds_changed() {
    layers::Size size = bounds().size;
    // Also covers a change of bounds before initialize has made the scroll view. The size is
    // stored before the layout, so a nested call with the same size returns here.
    if (!scroll_view || size == laid_out_size_) return;
    laid_out_size_ = size;
    {
        ScopedTransaction quiet(true);
        scroll_view->set_frame({0, 0, size.width, size.height});
        update_table_height();
        for (auto& view : row_views) {
            if (view->bounds().size.width != size.width) fit_row_width(*view, size.width);
        }
    }
    // A taller table shows more rows, and these need views of their own.
    reload_data(false, false);
}

void LUMTableView::reload_from_scratch() {
    // The batches queued until now are in the rows the reload shows.
    ++reload_generation_;
    waiting_batches_ = 0;
    batches_overlapped_ = false;
    {
        ScopedTransaction quiet(true);
        remove_all_row_views();
        scroll_back_to_top();
        number_of_rows = ask_number_of_rows();
        update_table_height();
    }
    reload_data(true, false);
}

// With at_top false the row is aligned with the lower edge: for row 20 at a height of 20 in a view
// 200 high, y is 400 - 180 = 220, which shows 220 to 420 with the row last. Early rows would give
// a negative y and are held at 0.
void LUMTableView::scroll_to_row(int row, bool at_top, bool animated) {
    double y = row * row_height;
    if (!at_top) y -= scroll_view->frame().size.height - row_height;
    y = std::max(y, 0.0);
    scroll_view->scroll_to(lum_scroll::programmatic, animated, 0, y);
}

// --- scroll delegate -------------------------------------------------------------------------------------

void LUMTableView::scroll_view_did_scroll(lum_scroll source, bool animated, double x, double y) {
    // The delegate hears of the scroll before the rows are filled. The reload refreshes no
    // existing row and does not notify, so scrolling costs work mainly for rows that newly come
    // into range.
    if (auto delegate = table_delegatex.lock()) delegate->table_did_scroll(*this, source, animated, x, y);
    reload_data(false, false);
}

void LUMTableView::scroll_view_did_end_pull_to_refresh() {
    if (auto delegate = table_delegatex.lock()) delegate->table_did_end_pull_to_refresh(*this);
}

}  // namespace vantor
