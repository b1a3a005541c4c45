/*
 * Turns the delegate's tree into table rows and folds them in place. A reload walks the tree into
 * full_nodes, then filters that list into visible_nodes, whose index is the row number. Selecting
 * a row leads through toggle_item into a transaction in which collapse_rows or expand_rows
 * refilters the list, renumbers row views and selection, and moves the views; a table reload
 * follows the commit. visible_nodes, number_of_rows, the views' row numbers and selected_rows have
 * to change together, or a row would answer for the wrong item.
 */
#include "LUMOutlineView.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "Platform/Foundation/Log.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

using layers::ScopedTransaction;
using layers::Transaction;

LUMTreeItemPtr LUMOutlineView::make_root() {
    auto root = std::make_shared<LUMTreeItem>();
    root->root = true;
    return root;
}

LUMTreeItemPtr LUMOutlineView::item_for_row(int row) const {
    if (row < 0 || size_t(row) >= visible_nodes.size()) return nullptr;
    return visible_nodes[size_t(row)];
}

// --- the tree ---------------------------------------------------------------------------------------------

void LUMOutlineView::build_subtree(LUMOutlineViewProtocol& delegate, const LUMTreeItemPtr& top) {
    // Depth first without recursion: a deep tree from the delegate cannot exhaust the stack.
    struct Frame {
        LUMTreeItemPtr item;
        int next = 0, count = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](const LUMTreeItemPtr& item) {
        // The root has no object, so the delegate gets null for it and answers with the top-level
        // count. A negative count is taken as no children.
        int count = std::max(0, delegate.number_of_children(*this, item->object.get()));
        // is_collapsable takes a reference, so it is asked only when there is an object; otherwise
        // the item keeps the default and cannot be toggled.
        if (!item->root && item->object) item->collapsable = delegate.is_collapsable(*this, *item->object);
        stack.push_back({item, 0, count});
    };
    enter(top);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.count) {
            stack.pop_back();
            continue;
        }
        // Copied out of the frame because enter() pushes onto the stack, which may reallocate it
        // and leave `frame` dangling. For the same reason frame.next is advanced before that call.
        LUMTreeItemPtr parent = frame.item;
        auto child = std::make_shared<LUMTreeItem>();
        child->indent = parent->indent + 1;
        // The link up is weak and the link down is strong, so the root owns the whole tree without
        // a cycle.
        child->parent = parent;
        child->object = delegate.child_of(*this, frame.next++, parent->object.get());
        parent->my_childrens.push_back(child);
        // Appending before descending gives parent-first order: A with children A1 and A2,
        // followed by B, becomes A, A1, A2, B. Folding relies on this, since an item's descendants
        // then form one unbroken run of rows right below it.
        full_nodes.push_back(child);
        enter(child);
    }
}

void LUMOutlineView::recompute_visible_nodes() {
    // Every folded ancestor hides an item, not only its parent: a folded item hides all it holds.
    visible_nodes.clear();
    for (auto& item : full_nodes) {
        if (item->is_visible()) visible_nodes.push_back(item);
    }
}

void LUMOutlineView::reload_tree() {
    auto delegate = outline_delegatex.lock();
    // Without a delegate the previous tree and rows stay as they were.
    if (!delegate) return;
    // All items are made anew and start expanded, so a reload does not keep what was folded.
    root = make_root();
    full_nodes.clear();
    build_subtree(*delegate, root);
    recompute_visible_nodes();
    number_of_rows = int(visible_nodes.size());
}

void LUMOutlineView::reload_from_scratch() {
    // The tree goes first because ask_number_of_rows and item_for_row answer from visible_nodes.
    reload_tree();
    LUMTableView::reload_from_scratch();
}

// --- folding ----------------------------------------------------------------------------------------------

void LUMOutlineView::select_row(int row, const LUMEvent* event, int key_direction) {
    (void)event, (void)key_direction;
    auto item = item_for_row(row);
    if (!item) return;
    log_verbose("ttx " + item->description());
    // Selection comes before folding, so shift_rows can carry the new selection along with the
    // other rows. A row that is not collapsable is just selected, as toggle_item returns early for
    // it.
    LUMTableView::select_row(row, nullptr, 0);
    toggle_item(row);
}

void LUMOutlineView::toggle_item(int row) {
    auto item = item_for_row(row);
    if (!item || !item->collapsable) return;
    std::vector<int> band = visible_rows(100);
    int first = band.empty() ? 0 : band.front(), last = band.empty() ? -1 : band.back();
    // The list of unused views is rebuilt from those outside the visible band before any row
    // changes its number. With an empty band, first is 0 and last is -1, so each view counts as
    // outside.
    unused_row_views.clear();
    for (auto& view : row_views) {
        if (view->row < first || view->row > last) unused_row_views.push_back(view);
    }
    item->expanded ? collapse_item(row) : expand_item(row);
}

namespace {
// One transaction without implicit animation; the table reloads once it has been committed.
void in_row_transaction(LUMOutlineView& outline, const std::function<void()>& change) {
    // Held weakly so that a pending completion does not keep the outline alive; if it is gone by
    // then, the reload is skipped. The outline must be owned by a shared_ptr for shared_from_this
    // to work.
    std::weak_ptr<LUMOutlineView> weak = std::static_pointer_cast<LUMOutlineView>(outline.shared_from_this());
    Transaction::begin();
    Transaction::set_disable_actions(true);
    Transaction::set_completion_block([weak] {
        if (auto self = weak.lock()) self->reload_data(false, false);
    });
    change();
    Transaction::commit();
}
}  // namespace

void LUMOutlineView::collapse_item(int row) {
    in_row_transaction(*this, [&] { collapse_rows(row); });
}

void LUMOutlineView::expand_item(int row) {
    in_row_transaction(*this, [&] { expand_rows(row); });
}

void LUMOutlineView::shift_rows(int from, int by, int dropped_first, int dropped_last, RowViews* dropped) {
    for (auto& view : row_views) {
        // The dropped range is tested first, so a view in it is collected and not renumbered.
        // Passing 0 and -1 makes the range empty, which is how expand_rows drops nothing.
        if (view->row >= dropped_first && view->row <= dropped_last) {
            if (dropped) dropped->push_back(view);
        } else if (view->row >= from) {
            view->set_row(view->row + by);
        }
    }
    // Built as a separate set, because renumbering entries while walking the old one could visit a
    // row twice or merge it with one not yet moved.
    std::set<int> selection;
    for (int selected : selected_rows) {
        if (selected >= dropped_first && selected <= dropped_last) continue;
        selection.insert(selected >= from ? selected + by : selected);
    }
    selected_rows = std::move(selection);
    update_selection_bounds();
}

void LUMOutlineView::collapse_rows(int row) {
    auto item = item_for_row(row);
    if (!item) return;
    item->expanded = false;
    int before = int(visible_nodes.size());
    recompute_visible_nodes();
    // Counts just the rows that really vanish. If the item has two children and one of them is
    // already folded over three more, n is 2, not 5.
    int n = before - int(visible_nodes.size());
    number_of_rows = int(visible_nodes.size());
    if (n == 0) return;
    RowViews removed;
    // With row 2 and n 3, rows 3 to 5 are dropped and row 6 becomes row 3.
    shift_rows(row + n + 1, -n, row + 1, row + n, &removed);
    // The removed views stay in row_views; row -1 keeps the loop below from moving them as if they
    // were still shown rows.
    for (auto& view : removed) view->set_row(-1);
    for (auto& view : row_views) {
        // The position is the row's middle: at a height of 40, row 3 sits at 20 + 120 = 140.
        if (view->row > row) view->set_position({view->position().x, row_height * 0.5 + view->row * row_height});
    }
    update_table_height();
    for (auto& view : removed) {
        view->set_opacity(0);
        // The hidden views end up transparent at the place of the folded item's own row.
        view->set_position({view->position().x, row_height * 0.5 + row_height * row});
    }
}

void LUMOutlineView::expand_rows(int row) {
    log_verbose("expand_internal " + std::to_string(row));
    auto item = item_for_row(row);
    if (!item) return;
    item->expanded = true;
    int before = int(visible_nodes.size());
    recompute_visible_nodes();
    // Descendants keep their own expanded flag, so what lies under a still folded child is not
    // counted and stays hidden.
    int n = int(visible_nodes.size()) - before;
    number_of_rows = int(visible_nodes.size());
    if (n == 0) return;
    // Makes room before new views are asked for: with row 2 and n 3, the old row 3 becomes row 6
    // and numbers 3 to 5 are free.
    shift_rows(row + 1, n, 0, -1, nullptr);

    // Views only for the new rows near the visible ones: the reload afterwards fills the rest.
    std::vector<int> band = visible_rows(100);
    int first = band.empty() ? 0 : band.front(), last = band.empty() ? -1 : band.back();
    double width = bounds().size.width;
    RowViews arriving;
    // Clips the new rows to the band: opening row 4 with 50 new rows and a band of 0 to 12 makes
    // views for rows 5 to 12. An empty band makes none.
    for (int r = std::max(row + 1, first); r <= std::min(row + n, last); ++r) {
        RowViewPtr view = ask_row_view_for_row(r);
        view->set_row(r);
        view->set_opacity(0);
        view->set_bounds({0, 0, width, row_height});
        // The view has its final row number but starts transparent at the unfolded item's place;
        // the last loop puts it where it belongs.
        view->set_position({width * 0.5, row_height * 0.5 + row_height * row});
        // The view handed back may already be in row_views. A second entry would make shift_rows
        // renumber it twice.
        if (std::find(row_views.begin(), row_views.end(), view) == row_views.end()) row_views.push_back(view);
        attach_to_document(view);
        arriving.push_back(view);
    }
    update_table_height();
    for (auto& view : row_views) {
        if (view->row > row + n) view->set_position({view->position().x, row_height * 0.5 + view->row * row_height});
    }
    for (auto& view : arriving) {
        view->set_position({view->position().x, row_height * 0.5 + view->row * row_height});
        view->set_opacity(1);
    }
}

// --- the table's questions, asked of the outline delegate -------------------------------------------------

int LUMOutlineView::ask_number_of_rows() { return int(visible_nodes.size()); }

RowViewPtr LUMOutlineView::ask_row_view_for_row(int row) {
    if (auto delegate = outline_delegatex.lock()) {
        // A null view from the delegate falls through to the table's own unused row.
        if (auto view = delegate->row_view_for_row(*this, row)) return view;
    }
    return get_unused_row(row);
}

RowViewPtr LUMOutlineView::ask_new_row_view() {
    auto delegate = outline_delegatex.lock();
    RowViewPtr view = delegate ? delegate->make_row_view(*this) : nullptr;
    return view ? view : lum_make<LUMOutlineRowView>();
}

void LUMOutlineView::tell_right_click(int row, const LUMEvent& event) {
    if (auto delegate = outline_delegatex.lock()) delegate->right_click(*this, row, event);
}

void LUMOutlineView::tell_row_selection_changed(int row, bool selected, bool by_user) {
    if (auto delegate = outline_delegatex.lock()) delegate->row_selection_changed(*this, row, selected, by_user);
}

bool LUMOutlineView::ask_can_select(int row, bool by_user) {
    auto delegate = outline_delegatex.lock();
    // Without a delegate, rows are selectable.
    return !delegate || delegate->can_select(*this, row, by_user);
}

void LUMOutlineView::tell_rows_reloaded(const RowViews& views) {
    auto delegate = outline_delegatex.lock();
    if (!delegate) return;
    // Starts as a present but empty list, so reloading no rows still passes a list. A single view
    // of another type turns the whole answer into none, never a partial list.
    std::optional<OutlineRowViews> outline_views(std::in_place);
    for (auto& view : views) {
        auto outline_view = std::dynamic_pointer_cast<LUMOutlineRowView>(view);
        if (!outline_view) {
            outline_views.reset();
            break;
        }
        outline_views->push_back(outline_view);
    }
    delegate->rows_reloaded(*this, outline_views);
}

}  // namespace vantor
