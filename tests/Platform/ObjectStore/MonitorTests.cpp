/*
 * Checks how two lists of row ids are compared, how rows are kept in sort order, and how monitors
 * tell observers about commits to a store. The monitor tests share one pattern: open a monitor,
 * attach an observer that collects what it is told, commit through perform_and_wait, then spin the
 * main queue until the batch has arrived. Only after that wait do they compare positions and
 * contents. The later tests write rows in bulk, roll back a savepoint and prefetch relations, and
 * use counters of prepared statements and hook runs to see how the work was done.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ListDiff.h"
#include "Platform/ObjectStore/ListOrder.h"
#include "Platform/ObjectStore/Savepoint.h"
#include "Platform/ObjectStore/StoreError.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

using namespace std::chrono_literals;

TEST(ListDiff, BatchesOfInsertsDeletesUpdatesAndMoves) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> before, after;
        std::set<std::int64_t> updated;
        // The positions in deleted and changed refer to the list before, those in inserted to the
        // list after. Mixing the two up shows as soon as a batch both deletes and inserts.
        std::vector<std::size_t> deleted, inserted, changed;
        // Each pair is the position in the old list, then the position in the new one.
        std::vector<std::pair<std::size_t, std::size_t>> moved;
    };
    // In the front move, 1, 2 and 3 keep their order among themselves, so the single move is row 4
    // from 3 to 0. Row 4 is also in the updated set, yet no change is expected for it: a moved row
    // is reported by its move alone. In the last case row 5 is updated and gone, and counts as
    // deleted only.
    const Case cases[] = {
        {"nothing", {1, 2, 3}, {1, 2, 3}, {}, {}, {}, {}, {}},
        {"update in place", {1, 2, 3}, {1, 2, 3}, {2}, {}, {}, {1}, {}},
        {"insert and delete", {1, 2, 3}, {1, 4, 3}, {}, {1}, {1}, {}, {}},
        {"one moves to the front", {1, 2, 3, 4}, {4, 1, 2, 3}, {4}, {}, {}, {}, {{3, 0}}},
        {"from empty", {}, {5, 6}, {}, {}, {0, 1}, {}, {}},
        {"to empty", {5, 6}, {}, {5}, {0, 1}, {}, {}, {}},
    };
    for (auto& c : cases) {
        auto d = diff_lists(c.before, c.after, c.updated);
        EXPECT_EQ(d.deleted, c.deleted) << c.what;
        EXPECT_EQ(d.inserted, c.inserted) << c.what;
        EXPECT_EQ(d.updated, c.changed) << c.what;
        EXPECT_EQ(d.moved, c.moved) << c.what;
    }
}

// In a reversed list no two rows keep their relative order, so at most one can stay put. A diff
// that finds the fewest moves therefore gives n - 1 of them: 1 for two rows, 99 for a hundred.
TEST(ListDiff, ReversalMovesAllButOne) {
    EXPECT_EQ(diff_lists({1, 2}, {2, 1}, {}).moved.size(), 1u);
    std::vector<std::int64_t> before, after;
    for (int i = 0; i < 100; ++i) before.push_back(i);
    after.assign(before.rbegin(), before.rend());
    EXPECT_EQ(diff_lists(before, after, {}).moved.size(), 99u);
}

// A text-sorted list renamed over and over: each move removes the row through its old text and inserts it
// with the new one, so the old texts must still compare right while the row is looked up and nothing of
// them is kept once the row moved.
TEST(ListOrder, TextKeysStayOrderedThroughManyRenames) {
    // The list has one flag, so each row carries one key. The expected order below sorts the names
    // ascending.
    ListOrder order({true});
    std::vector<std::string> names;
    for (int row = 0; row < 50; ++row) names.push_back("name" + std::to_string(row % 10));
    std::vector<std::int64_t> sorted(names.size());
    // Starts again from row order 0 to 49 on each call, and the stable sort then leaves rows with
    // equal names in ascending row number. That tie rule is part of what is checked, since the 50
    // rows begin with just ten different names.
    auto expected = [&] {
        for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<std::int64_t>(i);
        std::stable_sort(sorted.begin(), sorted.end(), [&](auto a, auto b) {
            return names[static_cast<std::size_t>(a)] < names[static_cast<std::size_t>(b)];
        });
        return sorted;
    };
    // Rows are appended in their final order, so the list starts out sorted and the loop below
    // tests insert and remove alone.
    for (auto row : expected()) {
        Value key(names[static_cast<std::size_t>(row)]);
        order.append(row, &key);
    }
    for (int step = 0; step < 5000; ++step) {
        // 7 and 50 share no factor, so every 50 steps visit each row once (0, 7, 14 and so on),
        // and 5000 steps rename each row 100 times.
        auto row = static_cast<std::size_t>(step * 7 % 50);
        Value old_key(names[row]);
        // The key is rebuilt from the name the row still has, so this must come before names[row]
        // is overwritten. With the new name the row would be looked for in the wrong place.
        ASSERT_TRUE(order.remove(static_cast<std::int64_t>(row), &old_key)) << step;
        // Gives 97 possible names, so ties keep forming and breaking. Step 0 puts row 0 back under
        // the same "name0", and step 1 takes row 7 from "name7" to "name13", which sorts before it
        // as text.
        names[row] = "name" + std::to_string(step * 13 % 97);
        Value new_key(names[row]);
        order.insert(static_cast<std::int64_t>(row), &new_key);
    }
    EXPECT_EQ(order.rows(), expected());
}

class ObjectStoreMonitor : public ::testing::Test {
protected:
    StoreFixture f;
    // Filled by the observers the tests attach. Each test has its own fixture object, so it starts
    // empty and its size is the number of batches heard so far.
    std::vector<ListChange> batches;

    // n is the total since the test began, not the number of further batches: a test that has
    // waited for 1 passes 2 next. Observers are called on the main thread, so the queue has to be
    // kept running during the wait.
    void wait_for_batches(std::size_t n) {
        ASSERT_TRUE(main_queue::spin_until([&] { return batches.size() >= n; }, 5s)) << "no batch arrived";
    }
};

TEST_F(ObjectStoreMonitor, ListMonitorDeliversEachCommitAsOneBatch) {
    auto a = f.add_owner("a", 10);
    auto b = f.add_owner("b", 20);
    auto c = f.add_owner("c", 30);
    f.add_owner("d", 40);
    auto monitor = f.store->monitor_list<Owner>(fetch_of<Owner>().order_by("score").batched(2));
    monitor->add_observer([&](const ListChange& change) {
        EXPECT_TRUE(main_queue::is_main_thread());
        batches.push_back(change);
    });
    ASSERT_EQ(monitor->count(), 4u);
    EXPECT_EQ(monitor->object_at(1)->name(), "b");

    // All four changes share one commit and must come as one batch. By score the list goes from a,
    // b, c, d to a2 (10), the new owner (15), d (40), c (50).
    f.store->perform_and_wait([&](Transaction& t) {
        t.remove(t.existing(b));                               // delete at 1
        t.fetch_existing<Owner>(a)->set_name("a2");            // update at 0
        t.fetch_existing<Owner>(c)->set_score(50);             // c moves behind d
        t.create<Owner>()->set_score(15);                      // insert at 1
    });
    wait_for_batches(1);
    const auto& change = batches[0];
    EXPECT_EQ(change.deleted, std::vector<std::size_t>{1});
    EXPECT_EQ(change.inserted, std::vector<std::size_t>{1});
    EXPECT_EQ(change.updated, (std::vector<std::size_t>{0, 2}));  // a renamed; c changed and kept its place
    // Without b and the new owner, the order goes from a, c, d to a, d, c, which one move can
    // explain. The move given is d's, from old position 3 to new position 2, so c is reported as
    // updated at its old position 2 although it now stands at 3.
    EXPECT_EQ(change.moved, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 2}}));  // d overtakes c
    EXPECT_EQ(monitor->count(), 4u);
    EXPECT_EQ(monitor->object_at(0)->name(), "a2");
    EXPECT_EQ(monitor->object_at(3)->score(), 50);

    f.store->perform_and_wait([](Transaction& t) { t.create<Pet>(); });  // another table: no batch
    f.add_owner("e", 60);
    wait_for_batches(2);
    // The list held four owners up to score 50, so e with 60 goes in at position 4.
    EXPECT_EQ(batches[1].inserted, std::vector<std::size_t>{4});
    // A batch for the Pet commit would have come before e's and made this count 3.
    EXPECT_EQ(batches.size(), 2u);
}

TEST_F(ObjectStoreMonitor, ChangesToJoinedTablesReachTheList) {
    auto owner = f.add_owner("o", 1);
    f.store->perform_and_wait([&](Transaction& t) { t.create<Pet>()->set_owner(t.fetch_existing<Owner>(owner)); });
    auto monitor = f.store->monitor_list<Pet>(fetch_of<Pet>().where(key("owner.score") > 5).prefetching({"owner"}));
    monitor->add_observer([&](const ListChange& change) { batches.push_back(change); });
    EXPECT_EQ(monitor->count(), 0u);
    // The pet itself is not touched. Its owner's score goes from 1 to 9 and passes the limit of 5,
    // so the pet must enter the list as an insertion at 0.
    f.store->perform_and_wait([&](Transaction& t) { t.fetch_existing<Owner>(owner)->set_score(9); });
    wait_for_batches(1);
    EXPECT_EQ(batches[0].inserted, std::vector<std::size_t>{0});
    EXPECT_EQ(monitor->object_at(0)->owner()->score(), 9);

    monitor->refetch(fetch_of<Pet>().where(key("owner.score") > 100));
    // There is no wait here: refetch has to have called the observer by the time it returns. The
    // owner's score of 9 is not above 100, so the list is now empty.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[1].refetched);
    EXPECT_EQ(monitor->count(), 0u);
}

// The list is kept from each commit's changed rows: after every kind of change it must hold exactly what a
// fresh fetch returns, in the same order (ties, missing values, rows entering and leaving through a link).
TEST_F(ObjectStoreMonitor, ListKeptFromChangedRowsMatchesAFreshFetch) {
    std::vector<ObjectID> owners, pets;
    f.store->perform_and_wait([&](Transaction& t) {
        // The filter below asks for more than 5, so the ten pets of the first owner start outside
        // the list and the other twenty inside.
        for (int score : {1, 9, 20}) {
            auto o = t.create<Owner>();
            o->set_score(score);
            owners.push_back(o->object_id());
        }
        for (int i = 0; i < 30; ++i) {
            auto p = t.create<Pet>();
            if (i % 7 != 0) p->set_name("n" + std::to_string(i % 5));  // repeated names and some without
            // i % 3 also picks the owner, so pets of one owner share a birth time. Pets 1 and 16
            // agree in name (n1) and time (1001), and neither sort key can part them: the list and
            // the fetch must settle such ties alike.
            p->set_born(std::chrono::system_clock::from_time_t(1000 + i % 3));
            p->set_owner(t.fetch_existing<Owner>(owners[static_cast<std::size_t>(i % 3)]));
            pets.push_back(p->object_id());
        }
    });
    auto request = fetch_of<Pet>().where(key("owner.score") > 5).order_by("name", false).order_by("born");
    auto monitor = f.store->monitor_list<Pet>(request);
    monitor->add_observer([&](const ListChange& change) { batches.push_back(change); });
    auto listed = [&] {
        std::vector<ObjectID> ids;
        for (std::size_t i = 0; i < monitor->count(); ++i) ids.push_back(monitor->id_at(i));
        return ids;
    };
    ASSERT_EQ(listed(), f.store->main_context().fetch_ids(request));

    // The steps run in this order on the same store, each starting from what the former left. Each
    // one touches at least one row that is in the list or enters it, because the loop below waits
    // for a batch after every step. The last step still leaves the first owner's pets listed, as
    // that score was raised to 6.
    const std::pair<const char*, std::function<void(Transaction&)>> steps[] = {
        {"an owner's score lets its pets in", [&](Transaction& t) { t.fetch_existing<Owner>(owners[0])->set_score(6); }},
        {"a rename moves a pet", [&](Transaction& t) { t.fetch_existing<Pet>(pets[4])->set_name("zz"); }},
        {"a name removed", [&](Transaction& t) { t.fetch_existing<Pet>(pets[5])->set_name(std::nullopt); }},
        {"a tie broken by the second key", [&](Transaction& t) { t.fetch_existing<Pet>(pets[8])->set_born(std::chrono::system_clock::from_time_t(1)); }},
        {"a pet moves to an owner outside", [&](Transaction& t) { t.fetch_existing<Pet>(pets[10])->set_owner(nullptr); }},
        {"an owner deleted", [&](Transaction& t) { t.remove(t.existing(owners[1])); }},
        {"new pets and a deleted one",
         [&](Transaction& t) {
             for (int i = 0; i < 3; ++i) {
                 auto p = t.create<Pet>();
                 p->set_name("n2");
                 p->set_owner(t.fetch_existing<Owner>(owners[2]));
             }
             t.remove(t.existing(pets[2]));
         }},
        {"an owner's score shuts its pets out", [&](Transaction& t) { t.fetch_existing<Owner>(owners[2])->set_score(0); }},
    };
    for (auto& [what, step] : steps) {
        // Taken before the commit, so that a batch delivered early still counts as new.
        auto seen = batches.size();
        f.store->perform_and_wait(step);
        ASSERT_TRUE(main_queue::spin_until([&] { return batches.size() > seen; }, 5s)) << what;
        EXPECT_EQ(listed(), f.store->main_context().fetch_ids(request)) << what;
    }
}

TEST_F(ObjectStoreMonitor, RowsAreReadABatchAtATimeWithTheirRelatedRecords) {
    f.store->perform_and_wait([](Transaction& t) {
        for (int i = 0; i < 60; ++i) {
            auto owner = t.create<Owner>();
            owner->set_name("o" + std::to_string(i));
            auto tag = t.create<Tag>();
            owner->add_to_tags(tag);
            auto pet = t.create<Pet>();
            pet->set_name("p" + std::to_string(i));
            pet->set_owner(owner);
        }
    });
    auto monitor = f.store->monitor_list<Pet>(fetch_of<Pet>().order_by("name").batched(20).prefetching({"owner", "owner.tags"}));
    auto& main = f.store->main_context();
    // Counts the statements prepared while 20 pets, their owners and the owners' tags are read.
    // first has to be a multiple of 20 so that the range is exactly one batch of the monitor.
    auto read_batch = [&](std::size_t first) {
        auto before = main.statements_prepared();
        for (std::size_t i = first; i < first + 20; ++i) {
            auto pet = monitor->object_at(i);
            EXPECT_TRUE(pet->owner()->name());
            EXPECT_EQ(pet->owner()->tags().size(), 1u);
        }
        return main.statements_prepared() - before;
    };
    // The three are the pets, their owners and the owners' tags. Loading relations record by
    // record would take far more for 20 pets.
    EXPECT_LE(read_batch(0), 3u) << "one query for the rows and one per prefetch path";
    EXPECT_LE(read_batch(20), 3u);
}

TEST_F(ObjectStoreMonitor, ObjectMonitorHearsUpdatesThenDeletion) {
    auto id = f.add_owner("watched");
    auto monitor = f.store->monitor_object<Owner>(id);
    std::vector<ObjectMonitorBase::Event> events;
    monitor->add_observer([&](ObjectMonitorBase::Event e) { events.push_back(e); });
    f.store->perform_and_wait([&](Transaction& t) { t.fetch_existing<Owner>(id)->set_score(3); });
    // Waiting here, before the second commit, keeps the two events apart and fixes their order.
    ASSERT_TRUE(main_queue::spin_until([&] { return events.size() == 1; }, 5s));
    EXPECT_EQ(monitor->object()->score(), 3);
    f.store->perform_and_wait([&](Transaction& t) { t.remove(t.existing(id)); });
    ASSERT_TRUE(main_queue::spin_until([&] { return events.size() == 2; }, 5s));
    EXPECT_EQ(events, (std::vector{ObjectMonitorBase::Event::updated, ObjectMonitorBase::Event::deleted}));
    EXPECT_EQ(monitor->object(), nullptr);
}

// The names of a list's owners, in its order.
std::vector<std::string> owner_names(ListMonitor<Owner>& monitor) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < monitor.count(); ++i) out.push_back(monitor.object_at(i)->name().value_or("?"));
    return out;
}

// Rows written in bulk land in the file at once (the transaction's own queries see them), reach the main
// context and its lists as updated rows, and get the hook's values; a record the transaction holds changes
// through itself, so its hook runs and keeps its own values.
TEST_F(ObjectStoreMonitor, UnloadedRowsAreWrittenAtOnceAndHeldRecordsThroughThemselves) {
    auto a = f.add_owner("a", 1);
    auto b = f.add_owner("b", 1);
    auto c = f.add_owner("c", 1);
    f.add_owner("d", 1);
    auto& main = f.store->main_context();
    // Loads b into the main context with its old score, so that the fetch at the end shows whether
    // the bulk write reached a record already read there.
    auto seen_b = main.fetch_existing<Owner>(b);
    ASSERT_EQ(seen_b->score(), 1);
    auto low = f.store->monitor_list<Owner>(fetch_of<Owner>().where(key("score") < 5).order_by("name"));
    low->add_observer([&](const ListChange& change) { batches.push_back(change); });
    ASSERT_EQ(owner_names(*low), (std::vector<std::string>{"a", "b", "c", "d"}));

    // The counter has been running since before this point, so just the difference says anything
    // about this transaction.
    int saves = hooks().saves;
    f.store->perform_and_wait([&](Transaction& t) {
        auto held = t.fetch_existing<Owner>(a);
        // The caller's own score wins over the hook's; the hook's name goes only to the rows not held.
        t.update_rows<Owner>({a.row, b.row, c.row, 999}, {{"score", Value(9)}}, {{"score", Value(100)}, {"name", Value("bulk")}});
        // These checks run before the commit. a, b and c have score 9, while row 999 matches no
        // owner and adds nothing to the count. The name "bulk" is on b and c only, as a is held
        // and keeps its own name.
        EXPECT_EQ(held->score(), 9);
        EXPECT_EQ(t.count(fetch_of<Owner>().where(key("score") == 9)), 3);
        EXPECT_EQ(t.count(fetch_of<Owner>().where(key("name") == "bulk")), 2);
    });
    EXPECT_EQ(hooks().saves - saves, 1) << "only the held record's hook runs";

    wait_for_batches(1);
    // With score 9 the three rows no longer meet the list's limit of 5, so the update reaches this
    // list as deletions at their old positions.
    EXPECT_EQ(batches[0].deleted, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(owner_names(*low), std::vector<std::string>{"d"});
    auto now_b = main.fetch_existing<Owner>(b);
    EXPECT_EQ(now_b->score(), 9) << "the main context forgot the row it held";
    EXPECT_EQ(now_b->name(), "bulk");
    EXPECT_EQ(main.fetch_existing<Owner>(a)->name(), "a");
    EXPECT_EQ(main.fetch_existing<Owner>(c)->score(), 9);
}

// A savepoint rolled back takes its bulk rows with it, file and change report alike; a row written in bulk
// and then deleted is reported deleted only; bad names and the main context are refused.
TEST_F(ObjectStoreMonitor, RolledBackAndDeletedRowsAreNotReportedUpdated) {
    auto a = f.add_owner("a", 1);
    auto b = f.add_owner("b", 1);
    auto c = f.add_owner("c", 1);
    auto d = f.add_owner("d", 1);
    auto all = f.store->monitor_list<Owner>(fetch_of<Owner>().order_by("name"));
    all->add_observer([&](const ListChange& change) { batches.push_back(change); });

    f.store->perform_and_wait([&](Transaction& t) {
        t.update_rows<Owner>({b.row, c.row}, {{"score", Value(5)}});
        {
            // The inner block ends the savepoint before the transaction goes on, so the rollback
            // takes back d's 6 but leaves the 5 already written to b and c.
            Savepoint unit(t);
            t.update_rows<Owner>({d.row}, {{"score", Value(6)}});
            unit.rollback();
        }
        t.remove(t.existing(c));
        // "pets" is a relation of the owner and "nothing" is not in its model. Both calls must
        // throw without spoiling the transaction: the commit still goes through, and a is missing
        // from the updated rows below.
        EXPECT_THROW(t.update_rows<Owner>({a.row}, {{"pets", Value(1)}}), StoreError);
        EXPECT_THROW(t.update_rows<Owner>({a.row}, {{"nothing", Value(1)}}), StoreError);
    });
    wait_for_batches(1);
    EXPECT_EQ(batches[0].deleted, std::vector<std::size_t>{2});
    EXPECT_EQ(batches[0].updated, std::vector<std::size_t>{1}) << "b only: d was rolled back, c deleted";
    EXPECT_EQ(owner_names(*all), (std::vector<std::string>{"a", "b", "d"}));
    auto& main = f.store->main_context();
    EXPECT_EQ(main.fetch_existing<Owner>(d)->score(), 1);
    EXPECT_EQ(main.fetch_existing<Owner>(b)->score(), 5);
    EXPECT_THROW(main.update_rows<Owner>({a.row}, {{"score", Value(2)}}), StoreError);

    // A sub-entity's bulk write leaves the rows of its parent's other kinds in the shared table alone.
    auto vip = f.store->perform_and_wait([](Transaction& t) {
        auto owner = t.create<VipOwner>();
        owner->set_name("v");
        owner->set_score(1);
        return owner->object_id();
    });
    f.store->perform_and_wait([&](Transaction& t) {
        // a is a plain Owner, so its row must be passed over although it is named here. The count
        // that follows asks for owners of both kinds and would be 2 if a had been written.
        t.update_rows<VipOwner>({a.row, vip.row}, {{"score", Value(7)}});
        EXPECT_EQ(t.count(fetch_of<Owner>().where(key("score") == 7)), 1);
    });
    // Shows both that the refused write on the main context left no trace and that the
    // sub-entity's write passed a by.
    EXPECT_EQ(main.fetch_existing<Owner>(a)->score(), 1);
    EXPECT_EQ(main.fetch_existing<VipOwner>(vip)->score(), 7);
}

// Many owners sharing few tags: the prefetched lists are each owner's own, in row order, and reading them
// needs no further statement.
TEST_F(ObjectStoreMonitor, PrefetchThroughAJoinTableGivesEachOwnerItsOwnList) {
    std::vector<std::int64_t> tag_rows;
    f.store->perform_and_wait([&](Transaction& t) {
        std::vector<std::shared_ptr<Tag>> tags;
        for (int i = 0; i < 3; ++i) {
            tags.push_back(t.create<Tag>());
            // The row number is read right after create, before the commit.
            tag_rows.push_back(tags.back()->row());
        }
        // Owners with i % 3 == 0 get tags 2 and 0, those with 1 get tag 2, and those with 2 get
        // none. The middle tag stays unused, so a list that held every tag would be noticed.
        for (int i = 0; i < 30; ++i) {
            auto o = t.create<Owner>();
            o->set_name("o" + std::to_string(i));
            // Linked newest tag first: the lists still come in row order.
            if (i % 3 != 2) o->add_to_tags(tags[2]);
            if (i % 3 == 0) o->add_to_tags(tags[0]);
        }
    });
    f.store->perform_and_wait([&](Transaction& t) {
        auto records = t.fetch_all<Owner>(fetch_of<Owner>().order_by("name"));
        // The prefetch takes the base type. The pointers are copied but lead to the same records,
        // so what it loads is seen through records as well.
        std::vector<std::shared_ptr<ManagedObject>> items(records.begin(), records.end());
        t.prefetch(items, {"tags"});
        // Read after the prefetch, so the comparison at the end covers just the reading of the
        // lists. It includes the empty ones, which must also be known to be empty without asking
        // again.
        auto before = t.statements_prepared();
        for (auto& o : records) {
            // Sorting by name puts o10 before o2, so the number has to come from the name and not
            // from the position.
            int i = std::stoi(o->name()->substr(1));
            std::vector<std::int64_t> rows;
            for (auto& tag : o->tags()) rows.push_back(tag->row());
            std::vector<std::int64_t> expected;
            if (i % 3 == 0) expected.push_back(tag_rows[0]);
            if (i % 3 != 2) expected.push_back(tag_rows[2]);
            EXPECT_EQ(rows, expected) << *o->name();
        }
        EXPECT_EQ(t.statements_prepared(), before);
    });
}

}  // namespace
}  // namespace vantor::os::test
