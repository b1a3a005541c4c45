#include <gtest/gtest.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ListDiff.h"
#include "Platform/ObjectStore/ListOrder.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

using namespace std::chrono_literals;

TEST(ListDiff, BatchesOfInsertsDeletesUpdatesAndMoves) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> before, after;
        std::set<std::int64_t> updated;
        std::vector<std::size_t> deleted, inserted, changed;
        std::vector<std::pair<std::size_t, std::size_t>> moved;
    };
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
    ListOrder order({true});
    std::vector<std::string> names;
    for (int row = 0; row < 50; ++row) names.push_back("name" + std::to_string(row % 10));
    std::vector<std::int64_t> sorted(names.size());
    auto expected = [&] {
        for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<std::int64_t>(i);
        std::stable_sort(sorted.begin(), sorted.end(), [&](auto a, auto b) {
            return names[static_cast<std::size_t>(a)] < names[static_cast<std::size_t>(b)];
        });
        return sorted;
    };
    for (auto row : expected()) {
        Value key(names[static_cast<std::size_t>(row)]);
        order.append(row, &key);
    }
    for (int step = 0; step < 5000; ++step) {
        auto row = static_cast<std::size_t>(step * 7 % 50);
        Value old_key(names[row]);
        ASSERT_TRUE(order.remove(static_cast<std::int64_t>(row), &old_key)) << step;
        names[row] = "name" + std::to_string(step * 13 % 97);
        Value new_key(names[row]);
        order.insert(static_cast<std::int64_t>(row), &new_key);
    }
    EXPECT_EQ(order.rows(), expected());
}

class ObjectStoreMonitor : public ::testing::Test {
protected:
    StoreFixture f;
    std::vector<ListChange> batches;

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
    EXPECT_EQ(change.moved, (std::vector<std::pair<std::size_t, std::size_t>>{{3, 2}}));  // d overtakes c
    EXPECT_EQ(monitor->count(), 4u);
    EXPECT_EQ(monitor->object_at(0)->name(), "a2");
    EXPECT_EQ(monitor->object_at(3)->score(), 50);

    f.store->perform_and_wait([](Transaction& t) { t.create<Pet>(); });  // another table: no batch
    f.add_owner("e", 60);
    wait_for_batches(2);
    EXPECT_EQ(batches[1].inserted, std::vector<std::size_t>{4});
    EXPECT_EQ(batches.size(), 2u);
}

TEST_F(ObjectStoreMonitor, ChangesToJoinedTablesReachTheList) {
    auto owner = f.add_owner("o", 1);
    f.store->perform_and_wait([&](Transaction& t) { t.create<Pet>()->set_owner(t.fetch_existing<Owner>(owner)); });
    auto monitor = f.store->monitor_list<Pet>(fetch_of<Pet>().where(key("owner.score") > 5).prefetching({"owner"}));
    monitor->add_observer([&](const ListChange& change) { batches.push_back(change); });
    EXPECT_EQ(monitor->count(), 0u);
    f.store->perform_and_wait([&](Transaction& t) { t.fetch_existing<Owner>(owner)->set_score(9); });
    wait_for_batches(1);
    EXPECT_EQ(batches[0].inserted, std::vector<std::size_t>{0});
    EXPECT_EQ(monitor->object_at(0)->owner()->score(), 9);

    monitor->refetch(fetch_of<Pet>().where(key("owner.score") > 100));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[1].refetched);
    EXPECT_EQ(monitor->count(), 0u);
}

// The list is kept from each commit's changed rows: after every kind of change it must hold exactly what a
// fresh fetch returns, in the same order (ties, missing values, rows entering and leaving through a link).
TEST_F(ObjectStoreMonitor, ListKeptFromChangedRowsMatchesAFreshFetch) {
    std::vector<ObjectID> owners, pets;
    f.store->perform_and_wait([&](Transaction& t) {
        for (int score : {1, 9, 20}) {
            auto o = t.create<Owner>();
            o->set_score(score);
            owners.push_back(o->object_id());
        }
        for (int i = 0; i < 30; ++i) {
            auto p = t.create<Pet>();
            if (i % 7 != 0) p->set_name("n" + std::to_string(i % 5));  // repeated names and some without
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
    auto read_batch = [&](std::size_t first) {
        auto before = main.statements_prepared();
        for (std::size_t i = first; i < first + 20; ++i) {
            auto pet = monitor->object_at(i);
            EXPECT_TRUE(pet->owner()->name());
            EXPECT_EQ(pet->owner()->tags().size(), 1u);
        }
        return main.statements_prepared() - before;
    };
    EXPECT_LE(read_batch(0), 3u) << "one query for the rows and one per prefetch path";
    EXPECT_LE(read_batch(20), 3u);
}

TEST_F(ObjectStoreMonitor, ObjectMonitorHearsUpdatesThenDeletion) {
    auto id = f.add_owner("watched");
    auto monitor = f.store->monitor_object<Owner>(id);
    std::vector<ObjectMonitorBase::Event> events;
    monitor->add_observer([&](ObjectMonitorBase::Event e) { events.push_back(e); });
    f.store->perform_and_wait([&](Transaction& t) { t.fetch_existing<Owner>(id)->set_score(3); });
    ASSERT_TRUE(main_queue::spin_until([&] { return events.size() == 1; }, 5s));
    EXPECT_EQ(monitor->object()->score(), 3);
    f.store->perform_and_wait([&](Transaction& t) { t.remove(t.existing(id)); });
    ASSERT_TRUE(main_queue::spin_until([&] { return events.size() == 2; }, 5s));
    EXPECT_EQ(events, (std::vector{ObjectMonitorBase::Event::updated, ObjectMonitorBase::Event::deleted}));
    EXPECT_EQ(monitor->object(), nullptr);
}

}  // namespace
}  // namespace vantor::os::test
