// Change batches applied to the table: rows renumbered, the selection kept on its rows, new rows made, and
// deletions, insertions and moves animated in one 0.5 s transaction, one batch after another.
#include <algorithm>

#include "CVTLumoraAnimateOperation.h"
#include "LUMTableView.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

using layers::ScopedTransaction;
using layers::Transaction;

namespace {

// The set drops duplicates and sorts, and both renumbering helpers below rely on that ascending
// order.
std::set<int> items_of(const std::vector<CVTLUMIndexPathObject>& list) {
    std::set<int> rows;
    for (auto& entry : list) rows.insert(entry.index_path.item);
    return rows;
}

// Where a row that survives the deletions lands: lowered by the deleted rows above it.
int after_deletions(int row, const std::set<int>& deleted) {
    // With rows 1 and 3 deleted, row 5 has two deleted rows above it and lands on 3. The row
    // itself is not counted, so callers pass surviving rows.
    return row - int(std::distance(deleted.begin(), deleted.lower_bound(row)));
}

// Where a row lands after the insertions (numbered as after the change): walking them in ascending order, each
// arriving row at or above its running place pushes it down by one.
int after_insertions(int row, const std::set<int>& inserted) {
    // With 0 and 2 inserted, row 1 is pushed to 2 by the first arrival, then meets the second at 2
    // and ends on 3. With 0 and 5 it stops at 2, and the ascending order allows the loop to end
    // there.
    int moved = 0;
    for (int arriving : inserted) {
        if (arriving <= row + moved) {
            ++moved;
        } else {
            break;
        }
    }
    return row + moved;
}

// Shared by the blocks of one batch, so the row views live until its animation is over even if the
// table lets go of them. The flag in swipe_out is true for a swipe toward the left.
struct AnimationLists {
    RowViews new_views, deleted_views, slide_out, moved;
    std::vector<std::pair<RowViewPtr, bool>> swipe_out;
};

}  // namespace

// Each path must reach finish(), or the batches that depend on this operation would wait forever.
// The callback holds the operation strongly and the table weakly, and lets the table tidy up
// before the next batch can start.
void CVTLumoraAnimateOperation::execute() {
    auto table = table_view.lock();
    if (!table || !updater) {
        finish();
        return;
    }
    auto self = shared_self();
    std::weak_ptr<LUMTableView> weak = table;
    table->animate_updater(*updater, generation, [self, weak] {
        if (auto t = weak.lock()) t->batch_finished(self.get());
        self->finish();
    });
}

// Looking at the newest batch is enough, because a batch queued behind an unfinished one depends
// on it.
bool LUMTableView::is_animating_batches() const {
    auto last = last_batch_.lock();
    return last && !last->is_finished();
}

// Runs the work at once when no batch is pending, otherwise as an operation behind the newest
// batch. Batches queued after this call are not waited for.
void LUMTableView::after_batches(std::function<void()> work) {
    auto last = last_batch_.lock();
    if (!last || last->is_finished()) {
        work();
        return;
    }
    auto op = BlockOperation::make(std::move(work));
    op->add_dependency(last);
    OperationQueue::main().add_operation(op);
}

// Acts on the newest batch alone, and only when batches had queued up behind one another.
// reload_data keeps a view that already carries a visible row without refreshing it, so the views
// are first numbered -1; they then all count as unused and the visible rows are filled afresh.
void LUMTableView::batch_finished(const Operation* batch) {
    if (!batches_overlapped_ || last_batch_.lock().get() != batch) return;
    batches_overlapped_ = false;
    {
        ScopedTransaction quiet(true);
        for (auto& view : row_views) view->set_row(-1);
    }
    reload_data(false, false);
}

// Rows to reload are refreshed at once, found by the numbers the views carry now. Insertions and
// deletions become an operation of their own, so a batch holding reloads alone queues nothing.
void LUMTableView::apply_updater_changes(const CVTLUMSingleTableUpdater& batch) {
    number_of_rows = ask_number_of_rows();
    update_table_height();
    std::set<int> reload = items_of(batch.to_reload);
    if (!reload.empty()) {
        for (auto& view : row_views) {
            if (reload.contains(view->row)) view->refresh_row();
        }
    }
    if (batch.to_insert.size() + batch.to_delete.size() == 0) return;
    auto op = std::make_shared<CVTLumoraAnimateOperation>(self(), batch);
    // Stamped when the batch is queued: if reload_from_scratch runs before the batch does, the
    // numbers differ and animate_updater drops the changes.
    op->generation = reload_generation_;
    make_independent(*op);
    // Batches must run one after another, since the row numbers of one build on the result of the
    // one before.
    if (auto previous = last_batch_.lock(); previous && !previous->is_finished()) {
        op->add_dependency(previous);
        batches_overlapped_ = true;
    }
    last_batch_ = op;
    // While this count is above zero reload_data leaves the views on their rows. animate_updater
    // lowers it again when the batch starts.
    ++waiting_batches_;
    OperationQueue::main().add_operation(op);
}

void LUMTableView::animate_updater(const CVTLUMSingleTableUpdater& batch, int generation, const std::function<void()>& finished) {
    // The full reload already shows these rows, and it has also set the waiting count to zero, so
    // the count is left alone here.
    if (generation != reload_generation_) {
        finished();
        return;
    }
    // Lowered before the animation work, because the reload at its end returns early while batches
    // are waiting.
    if (waiting_batches_ > 0) --waiting_batches_;
    number_of_rows = ask_number_of_rows();
    update_table_height();
    animate_changes(items_of(batch.to_insert), items_of(batch.to_delete), finished);
}

// Works in three stages: renumber views and selection without animation, let the delegate choose
// how deleted rows leave, then animate from a later turn of the main queue. finished is called
// once on each way out, including the ones with nothing to animate and with the table gone; the
// next batch depends on it.
void LUMTableView::animate_changes(const std::set<int>& inserted, const std::set<int>& deleted,
                                   const std::function<void()>& finished) {
    auto lists = std::make_shared<AnimationLists>();
    double width = bounds().size.width;
    {
        ScopedTransaction quiet(true);
        // Two ranges are in use: views further than 100 rows from the visible ones may be reused,
        // while animation is limited to the rows in sight. Both are worked out with the new row
        // count.
        std::vector<int> band = visible_rows(100);
        int first = band.empty() ? 0 : band.front(), last = band.empty() ? -1 : band.back();
        auto in_band = [&](int row) { return row >= first && row <= last; };
        // Only what the user can see moves: a row out of sight before and after the change takes its place at
        // once, and an inserted row out of sight gets no view (the reload after the batch makes those it needs),
        // so a change below the visible rows animates and draws nothing.
        std::vector<int> seen = visible_rows(0);
        int seen_first = seen.empty() ? 0 : seen.front(), seen_last = seen.empty() ? -1 : seen.back();
        auto in_sight = [&](int row) { return row >= seen_first && row <= seen_last; };
        // The view gets its new number now, but keeps its old position if it is to glide. The
        // animation reads the target from the view's row, so a view shifted by deletions and then
        // by insertions stands in the list once and travels straight to its final place.
        auto move_view = [&](const RowViewPtr& view, int from, int to) {
            view->set_row(to);
            if (in_sight(from) || in_sight(to)) {
                if (std::find(lists->moved.begin(), lists->moved.end(), view) == lists->moved.end()) lists->moved.push_back(view);
            } else {
                place_row(*view, to);
            }
        };
        int replacement = -1;
        unused_row_views.clear();
        for (auto& view : row_views) {
            if (!in_band(view->row)) unused_row_views.push_back(view);
        }

        // Deletions first, in the old numbering. Every view and every selected row is renumbered (not only those
        // near the visible rows), so no view keeps a number that now belongs to another row.
        if (!deleted.empty()) {
            // The highest selected row has to be read in the old numbering, before the selection
            // is replaced.
            update_selection_bounds();
            int old_max = max_selected_row;
            std::set<int> kept_selection;
            for (int row : selected_rows) {
                if (!deleted.contains(row)) kept_selection.insert(after_deletions(row, deleted));
            }
            bool had_selection = !selected_rows.empty();
            RowViews gone_views;
            // The views are collected and sorted while they still carry their old rows, so the
            // delegate later meets them from top to bottom. Number -1 then keeps them out of the
            // renumbering that follows.
            for (auto& view : row_views) {
                if (view->row >= 0 && deleted.contains(view->row)) gone_views.push_back(view);
            }
            std::sort(gone_views.begin(), gone_views.end(), [](auto& a, auto& b) { return a->row < b->row; });
            for (auto& view : gone_views) {
                if (in_sight(view->row)) lists->deleted_views.push_back(view);
                view->set_row(-1);
            }
            for (auto& view : row_views) {
                if (view->row < 0) continue;
                int moved_to = after_deletions(view->row, deleted);
                if (moved_to != view->row) move_view(view, view->row, moved_to);
            }
            selected_rows = kept_selection;
            if (selected_rows.empty() && had_selection) {
                for (auto& view : row_views) {
                    if (view->row >= 0 && view->selected) view->set_selected(false);
                }
                // The replacement: the row that took the place of the last selected one, stepping up over the
                // deleted rows of a block.
                int candidate = old_max;
                int gone = int(deleted.size());
                // Example: of 10 rows, 3, 4 and 5 were selected and are deleted. The candidate
                // starts at 5 and takes at most two steps up, to 3. Seven rows remain, so row 3 is
                // chosen, which was row 6 before.
                if (gone >= 2 && candidate > 0) {
                    for (int steps = 0; steps < gone - 1 && candidate > 0 && deleted.contains(candidate); ++steps) --candidate;
                }
                int choice = -1;
                // Deleting the last of 10 rows leaves candidate 9 with 9 rows, so the row before
                // it, 8, is taken. With no rows left the choice stays -1 and nothing is selected.
                if (candidate < number_of_rows) {
                    choice = candidate;
                } else if (candidate - 1 >= 0 && candidate - 1 < number_of_rows) {
                    choice = candidate - 1;
                } else if (number_of_rows > 0) {
                    choice = 0;
                }
                // The insertions of the same batch are numbered after the change: the choice follows them below.
                if (choice >= 0 && inserted.empty()) set_row_selected(choice, true, true, true, false);
                if (choice >= 0 && !inserted.empty()) replacement = after_insertions(choice, inserted);
            }
            update_selection_bounds();
        }

        // Then the insertions, in the new numbering.
        if (!inserted.empty()) {
            std::set<int> shifted_selection;
            // Selected row 2 with arrivals at 1 and 2 goes to 4, so the selection stays on the
            // same record and not on the same number.
            for (int row : selected_rows) shifted_selection.insert(after_insertions(row, inserted));
            // Existing views are shifted before the new ones join row_views; otherwise an inserted
            // row, already in the new numbering, would be shifted too.
            for (auto& view : row_views) {
                if (view->row < 0) continue;
                int moved_to = after_insertions(view->row, inserted);
                if (moved_to != view->row) move_view(view, view->row, moved_to);
            }
            selected_rows = shifted_selection;
            for (int row : inserted) {
                if (!in_sight(row)) continue;
                RowViewPtr view = ask_row_view_for_row(row);
                view->set_row(row);
                place_row(*view, row, 20);  // 20 points above its place
                view->set_bounds({0, 0, width, row_height});
                lists->new_views.push_back(view);
            }
            for (auto& view : lists->new_views) {
                // get_unused_row takes a pooled view out of row_views, so adding it here does not
                // list it twice.
                row_views.push_back(view);
                attach_to_document(view);
                view->refresh_row();
            }
            // Reused and renumbered views may still show the mark of another row; those that
            // disagree with the selection are corrected.
            for (auto& view : row_views) {
                if (view->row >= 0 && view->selected != selected_rows.contains(view->row)) view->set_selected(selected_rows.contains(view->row));
            }
            update_selection_bounds();
        }
        // Done after the shift, when the views carry their final numbers: a choice of 3 with one
        // row inserted at 0 selects row 4.
        if (replacement >= 0) set_row_selected(replacement, true, true, true, false);

        // Stacking: each shown row above the one before it in the document.
        RowViews ordered;
        for (auto& view : row_views) {
            if (view->row >= 0) ordered.push_back(view);
        }
        std::sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a->row < b->row; });
        auto& doc = *scroll_view->document;
        // Gives -1 for a view that is not a direct sublayer of the document; the loop below passes
        // over such views.
        auto index_of = [&](const layers::Layer* layer) -> long {
            auto& subs = doc.sublayers();
            for (size_t i = 0; i < subs.size(); ++i) {
                if (subs[i].get() == layer) return long(i);
            }
            return -1;
        };
        long previous = -1;
        for (auto& view : ordered) {
            long index = index_of(view.get());
            if (index < 0) continue;
            // A view found at or below its predecessor is taken out and put back relative to it.
            // Taking it out lowers the layers above it by one, so the index that comes back can be
            // smaller than previous; the clamp keeps the running index from falling.
            if (previous >= 0 && index <= previous) {
                view->remove_from_superlayer();
                index = long(scroll_view->insert_layer(view, size_t(previous), false));
                if (index < previous) index = previous;
            }
            previous = index;
        }
    }

    // The change was out of sight: the reload gives the visible rows their views, and the batch
    // ends without an animation.
    if (lists->new_views.empty() && lists->deleted_views.empty() && lists->moved.empty()) {
        reload_data(false, false);
        finished();
        return;
    }
    auto delegate = table_delegatex.lock();
    if (!delegate) {
        reload_data(false, false);
        finished();
        return;
    }
    {
        ScopedTransaction quiet(true);
        // One set of actions is asked for all the deleted views together and handed back with the
        // question about each single row.
        CVTLUMTableSwipeActions actions = delegate->swipe_actions_for_rows(*this, lists->deleted_views);
        for (auto& view : lists->deleted_views) {
            CVTLUMTableAnimation anim = delegate->animation_for_deleted_row(*this, *view, actions);
            if (!anim.should_animate) continue;
            // Repeats the sequence of a swipe by hand: actions set, progress beyond the limit,
            // then commitment. A row without an action view cannot do that and slides out whole
            // instead.
            if (anim.should_animate_cell && view->action_view) {
                if (view->cell_view) view->cell_view->set_swipe_actions(anim.swipe_animations);
                view->action_view->set_swipe_actions(anim.swipe_animations);
                if (view->cell_view) view->cell_view->swipe_progress(true, anim.toward_left);
                view->action_view->swipe_progress(true, anim.toward_left);
                if (view->cell_view) view->cell_view->swipe_committed(anim.toward_left);
                view->action_view->swipe_committed(anim.toward_left);
                lists->swipe_out.emplace_back(view, anim.toward_left);
            } else {
                lists->slide_out.push_back(view);
            }
        }
        for (auto& view : lists->deleted_views) {
            bool animates = std::find(lists->slide_out.begin(), lists->slide_out.end(), view) != lists->slide_out.end() ||
                            std::any_of(lists->swipe_out.begin(), lists->swipe_out.end(), [&](auto& out) { return out.first == view; });
            if (animates) {
                // Leaving views carry row -1 like pooled ones. This list is what keeps reload_data
                // from giving them to another row while they are still moving, for instance when
                // the user scrolls.
                leaving_views_.push_back(view);
            } else {
                view->set_hidden(true);  // already gone from the user's sight: it never shows again where it was
            }
        }
    }
    std::weak_ptr<LUMTableView> weak = self();
    // Runs after the quiet transactions above have closed, so the starting positions are not part
    // of the animated change. The table may be gone or resized by then: it is looked up again and
    // its width is read anew.
    main_queue::async([weak, lists, finished] {
        auto table = weak.lock();
        if (!table) {
            finished();
            return;
        }
        double width = table->bounds().size.width;
        // A view in swipe_out is in deleted_views too, so its cell is told twice; the flag goes to
        // the cells before the movement and is taken back in the completion block.
        auto animating = [lists](bool flag) {
            for (auto* group : {&lists->deleted_views, &lists->slide_out, &lists->moved}) {
                for (auto& view : *group) {
                    if (view->cell_view) view->cell_view->set_animating(flag);
                }
            }
            for (auto& [view, left] : lists->swipe_out) {
                if (view->cell_view) view->cell_view->set_animating(flag);
            }
        };
        Transaction::begin();
        Transaction::set_animation_duration(0.5);
        // The order matters: the leaving views are released first so that the reload can pool
        // them, and finished comes last so that the next batch starts after this one's reload.
        Transaction::set_completion_block([weak, lists, animating, finished] {
            animating(false);
            if (auto t = weak.lock()) {
                std::erase_if(t->leaving_views_, [&](const RowViewPtr& view) {
                    return std::find(lists->deleted_views.begin(), lists->deleted_views.end(), view) != lists->deleted_views.end();
                });
                t->reload_data(false, false);
            }
            finished();
        });
        animating(true);
        if (!lists->slide_out.empty() || !lists->swipe_out.empty()) {
            Transaction::begin();
            // The centre goes to minus half the width: a row 400 wide ends up between -400 and 0,
            // just outside the left edge.
            for (auto& view : lists->slide_out) view->set_position({width * -0.5, view->position().y});
            for (auto& [view, toward_left] : lists->swipe_out) {
                if (!view->cell_view) continue;
                // Each swiped row has its own transaction and completion. The cell alone glides
                // away while the row and its action view stay; once the cell is out, the whole row
                // is moved after it without animation.
                Transaction::begin();
                double target = toward_left ? -2 * width : 2 * width;
                Transaction::set_completion_block([view, target] {
                    if (view->action_view) view->action_view->swipe_finished();
                    ScopedTransaction quiet(true);
                    view->set_position({target, view->position().y});
                });
                view->cell_view->set_position({target, view->cell_view->position().y});
                Transaction::commit();
            }
            Transaction::commit();
        }
        if (!lists->new_views.empty()) {
            ScopedTransaction drop;
            for (auto& view : lists->new_views) {
                // With a height of 40, row 3 drops from 120 to its centre at 140. A view that has
                // lost its row since the lists were made is left where it is.
                if (view->row >= 0) view->set_position({view->position().x, view->row * table->row_height + table->row_height * 0.5});
            }
        }
        if (!lists->moved.empty()) {
            ScopedTransaction move;
            // x is kept as it is; only the height in the document changes, worked out from the row
            // the view carries now.
            for (auto& view : lists->moved) {
                if (view->row >= 0) view->set_position({view->position().x, view->row * table->row_height + table->row_height * 0.5});
            }
        }
        Transaction::commit();
    });
}

}  // namespace vantor
