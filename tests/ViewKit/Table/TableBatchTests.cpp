/*
 * Drives a table with batches of row deletions and insertions and compares the outcome with a
 * plain vector of numbers. A batch first changes that vector, which is also the delegate's data,
 * and then goes to the table as an updater holding the same rows. The table works through its
 * batches over time, so a test spins the main loop until none is left before it compares items,
 * drawn texts and selection. Inserted items take fresh numbers from a running counter, which makes
 * a lost, repeated or misplaced row visible.
 */
#include <random>

#include "Platform/Foundation/MainQueue.h"
#include "TableFixture.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

// A batch as a store monitor gives it: deletions in the old numbering, insertions in the new one.
struct Batch {
    std::vector<int> deletes, inserts;
};

// The plain list model the table is checked against: deletions first (highest first), then insertions.
void apply(std::vector<int>& model, const Batch& batch, int& next_item) {
    std::vector<int> deletes = batch.deletes;
    // Erasing from the highest row down keeps the remaining old row numbers valid. With 5 and 6,
    // erasing 5 first would move the old row 6 to 5, and the next erase would hit the wrong item.
    std::sort(deletes.rbegin(), deletes.rend());
    for (int row : deletes) model.erase(model.begin() + row);
    std::vector<int> inserts = batch.inserts;
    // In ascending order each item lands at its final row: 0 and then 5 end up at 0 and 5, while
    // the reverse order would push the one at 5 on to 6.
    std::sort(inserts.begin(), inserts.end());
    for (int row : inserts) model.insert(model.begin() + row, next_item++);
}

void send(LUMTableView& table, ListDelegate& delegate, const Batch& batch, int& next_item) {
    // The model changes before the table hears of it, so with several batches queued the delegate
    // already answers from the newest list while the table may still be working on an earlier one.
    apply(delegate.items, batch, next_item);
    CVTLUMSingleTableUpdater updater;
    updater.to_delete = CVTLUMSingleTableUpdater::rows(batch.deletes);
    updater.to_insert = CVTLUMSingleTableUpdater::rows(batch.inserts);
    table.apply_updater_changes(updater);
}

// A timeout is recorded as a failure but leaves only this helper; the calling test carries on.
void wait_done(LUMTableView& table) { ASSERT_TRUE(main_queue::spin_until([&] { return !table.is_animating_batches(); }, 5s)); }

// The table says which rows are visible and the model says what they hold. shown_items() walks the
// same rows, so the two lists match up place by place.
std::vector<int> expected_shown(const LUMTableView& table, const std::vector<int>& model) {
    std::vector<int> out;
    for (int row : table.visible_rows(0)) out.push_back(model[size_t(row)]);
    return out;
}

class Batches : public TableTest {
protected:
    void SetUp() override {
        delegate = std::make_shared<ListDelegate>();
        delegate->items = items_upto(20);
        delegate->with_text = true;
        // Items 0 to 19 are taken, so the first inserted one is 20.
        next_item = 20;
        table = make_table(delegate, 300, 400, 40);  // rows 0...9 shown
        table->allow_multiple_selection = true;
        // Together with the delegate's with_text this gives rows cells that draw their number,
        // which the check of the drawn layers reads.
        table->use_cells = true;
        table->reload_from_scratch();
    }
    std::shared_ptr<ListDelegate> delegate;
    std::shared_ptr<LUMTableView> table;
    int next_item = 0;
};

TEST_F(Batches, SelectionFollowsDeletionsAndInsertions) {
    struct Case {
        const char* name;
        std::set<int> selected;
        Batch batch;
        std::set<int> after;
        // The delegate's log after the batch. It stays empty where the selection merely moves
        // along with its item, and has a line where a deletion makes another row selected.
        std::vector<std::string> told;
    };
    // The mixed case step by step: the selected row 6 becomes 5 when row 1 goes, 6 with the
    // insertion at 0, and 7 with the one at 5.
    std::vector<Case> cases = {
        {"deleting the selected row 7 selects the row that took its place", {7}, {{7}, {}}, {7}, {"sel 7 on"}},
        {"deleting the selected last row selects the one above", {19}, {{19}, {}}, {18}, {"sel 18 on"}},
        {"deleting a selected block selects its first place", {3, 4, 5}, {{3, 4, 5}, {}}, {3}, {"sel 3 on"}},
        {"an insertion above moves the selection down", {4}, {{}, {0}}, {5}, {}},
        {"an insertion at the selected row moves it down", {0}, {{}, {0}}, {1}, {}},
        {"a deletion above moves the selection up", {8}, {{2}, {}}, {7}, {}},
        {"mixed: delete 1, insert 0 and 5", {6}, {{1}, {0, 5}}, {7}, {}},
    };
    for (auto& c : cases) {
        // Every case gets a new table and delegate, so neither selection nor rows carry over from
        // the case before.
        SetUp();
        for (int row : c.selected) table->set_row_selected(row, true, false, true, true);
        // Selecting the starting rows may have logged lines of its own; only those caused by the
        // batch count.
        delegate->log.clear();
        send(*table, *delegate, c.batch, next_item);
        wait_done(*table);
        EXPECT_EQ(table->selected_rows, c.after) << c.name;
        EXPECT_EQ(delegate->log, c.told) << c.name;
        EXPECT_EQ(shown_items(*table), expected_shown(*table, delegate->items)) << c.name;
        expect_drawn_as_model(*table, delegate->items, c.name);
        for (auto& view : table->row_views) {
            if (view->row >= 0) {
                EXPECT_EQ(view->selected, table->selected_rows.contains(view->row)) << c.name;
            }
        }
    }
    // Deleting the only row leaves nothing selected and no row.
    delegate->items = {42};
    // The items were replaced directly, not through a batch, so only a reload can bring the table
    // in line with them.
    table->reload_from_scratch();
    table->select_row(0, nullptr, 0);
    send(*table, *delegate, {{0}, {}}, next_item);
    wait_done(*table);
    EXPECT_TRUE(table->selected_rows.empty());
    EXPECT_EQ(table->number_of_rows, 0);
}

TEST_F(Batches, BatchesRunOneAfterAnotherAndReloadsQueueNothing) {
    CVTLUMSingleTableUpdater reload_only;
    reload_only.to_reload = CVTLUMSingleTableUpdater::rows({1, 2});
    table->apply_updater_changes(reload_only);
    EXPECT_FALSE(table->is_animating_batches());

    // Nothing waits between these three, and each uses the numbering its predecessor leaves. The
    // 20 items go to 19, 20 and finally 19, starting with 21, 1, 2, 3, 20, 4, 7.
    send(*table, *delegate, {{0}, {}}, next_item);
    send(*table, *delegate, {{}, {3}}, next_item);
    send(*table, *delegate, {{5, 6}, {0}}, next_item);
    EXPECT_TRUE(table->is_animating_batches());
    wait_done(*table);
    EXPECT_EQ(shown_items(*table), expected_shown(*table, delegate->items));
    expect_drawn_as_model(*table, delegate->items, "three batches");
    EXPECT_EQ(table->number_of_rows, int(delegate->items.size()));
}

// Batches one at a time and several queued behind one another (as quick commits give them), landing above, in
// and below the rows shown, with a selection to keep: the rows drawn are the model's, once each.
TEST_F(Batches, RandomBatchesAlwaysDrawTheRowsOfThePlainModel) {
    // The fixed seed repeats the same sequence of batches, so a failing round can be reproduced.
    std::mt19937 random(31);
    delegate->items = items_upto(300);
    next_item = 300;
    table->reload_from_scratch();
    for (int round = 0; round < 300; ++round) {
        // Now and then the table scrolls between batches, so the batches land above, in and below the rows shown.
        if (round % 7 == 0) {
            double y = std::uniform_real_distribution<double>(0, std::max(0.0, table->table_height - 400))(random);
            table->scroll_view->scroll_to(lum_scroll::programmatic, false, 0, y);
            auto shown = table->visible_rows(0);
            if (!shown.empty()) table->select_row(shown[shown.size() / 2], nullptr, 0);
        }
        // Every third round queues three batches without waiting between them; the others send
        // one.
        int queued = round % 3 == 2 ? 3 : 1;
        for (int each = 0; each < queued; ++each) {
            Batch batch;
            int size = int(delegate->items.size());
            std::uniform_int_distribution<int> count(0, 4);
            std::set<int> deletes, inserts;
            // The set drops repeated rows, so fewer may be deleted than were drawn. An empty list
            // is skipped because a range from 0 to -1 is not valid for the distribution.
            for (int i = count(random); i > 0 && size > 0; --i) deletes.insert(std::uniform_int_distribution<int>(0, size - 1)(random));
            // Some batches delete the rows shown, the selected one among them.
            if (each == 1 && size > 0) {
                // These rows come from the table, which may still be busy with the first batch, so
                // they are checked against the model's current size.
                for (int row : table->visible_rows(0)) {
                    if (row < size && row % 2 == 0) deletes.insert(row);
                }
            }
            int after = size - int(deletes.size());
            for (int i = count(random); i > 0; --i) {
                // The upper bound grows with each insertion already chosen and includes the end of
                // the list. With 10 rows left, the first may be at 10 and the second at 11, both
                // valid once applied in ascending order.
                inserts.insert(std::uniform_int_distribution<int>(0, after + int(inserts.size()))(random));
            }
            batch.deletes.assign(deletes.begin(), deletes.end());
            batch.inserts.assign(inserts.begin(), inserts.end());
            send(*table, *delegate, batch, next_item);
        }
        wait_done(*table);
        ASSERT_EQ(shown_items(*table), expected_shown(*table, delegate->items)) << "round " << round;
        expect_drawn_as_model(*table, delegate->items, "round " + std::to_string(round));
        // The drawing check records failures without stopping, so this ends the test at the first
        // bad round.
        if (HasFailure()) return;
    }
}

}  // namespace
