#include <gtest/gtest.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/Savepoint.h"
#include "Platform/ObjectStore/StoreError.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

using namespace std::chrono_literals;

class ObjectStoreBulkUpdate : public ::testing::Test {
protected:
    StoreFixture f;
    std::vector<ListChange> batches;

    void wait_for_batches(std::size_t n) {
        ASSERT_TRUE(main_queue::spin_until([&] { return batches.size() >= n; }, 5s)) << "no batch arrived";
    }
    std::vector<std::string> names(const std::shared_ptr<ListMonitor<Owner>>& monitor) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < monitor->count(); ++i) out.push_back(monitor->object_at(i)->name().value_or("?"));
        return out;
    }
};

// Rows written in bulk land in the file at once (the transaction's own queries see them), reach the main
// context and its lists as updated rows, and get the hook's values; a record the transaction holds changes
// through itself, so its hook runs and keeps its own values.
TEST_F(ObjectStoreBulkUpdate, UnloadedRowsAreWrittenAtOnceAndHeldRecordsThroughThemselves) {
    auto a = f.add_owner("a", 1);
    auto b = f.add_owner("b", 1);
    auto c = f.add_owner("c", 1);
    f.add_owner("d", 1);
    auto& main = f.store->main_context();
    auto seen_b = main.fetch_existing<Owner>(b);
    ASSERT_EQ(seen_b->score(), 1);
    auto low = f.store->monitor_list<Owner>(fetch_of<Owner>().where(key("score") < 5).order_by("name"));
    low->add_observer([&](const ListChange& change) { batches.push_back(change); });
    ASSERT_EQ(names(low), (std::vector<std::string>{"a", "b", "c", "d"}));

    int saves = hooks().saves;
    f.store->perform_and_wait([&](Transaction& t) {
        auto held = t.fetch_existing<Owner>(a);
        // The caller's own score wins over the hook's; the hook's name goes only to the rows not held.
        t.update_rows<Owner>({a.row, b.row, c.row, 999}, {{"score", Value(9)}}, {{"score", Value(100)}, {"name", Value("bulk")}});
        EXPECT_EQ(held->score(), 9);
        EXPECT_EQ(t.count(fetch_of<Owner>().where(key("score") == 9)), 3);
        EXPECT_EQ(t.count(fetch_of<Owner>().where(key("name") == "bulk")), 2);
    });
    EXPECT_EQ(hooks().saves - saves, 1) << "only the held record's hook runs";

    wait_for_batches(1);
    EXPECT_EQ(batches[0].deleted, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(names(low), std::vector<std::string>{"d"});
    auto now_b = main.fetch_existing<Owner>(b);
    EXPECT_EQ(now_b->score(), 9) << "the main context forgot the row it held";
    EXPECT_EQ(now_b->name(), "bulk");
    EXPECT_EQ(main.fetch_existing<Owner>(a)->name(), "a");
    EXPECT_EQ(main.fetch_existing<Owner>(c)->score(), 9);
}

// A savepoint rolled back takes its bulk rows with it, file and change report alike; a row written in bulk
// and then deleted is reported deleted only; bad names and the main context are refused.
TEST_F(ObjectStoreBulkUpdate, RolledBackAndDeletedRowsAreNotReportedUpdated) {
    auto a = f.add_owner("a", 1);
    auto b = f.add_owner("b", 1);
    auto c = f.add_owner("c", 1);
    auto d = f.add_owner("d", 1);
    auto all = f.store->monitor_list<Owner>(fetch_of<Owner>().order_by("name"));
    all->add_observer([&](const ListChange& change) { batches.push_back(change); });

    f.store->perform_and_wait([&](Transaction& t) {
        t.update_rows<Owner>({b.row, c.row}, {{"score", Value(5)}});
        {
            Savepoint unit(t);
            t.update_rows<Owner>({d.row}, {{"score", Value(6)}});
            unit.rollback();
        }
        t.remove(t.existing(c));
        EXPECT_THROW(t.update_rows<Owner>({a.row}, {{"pets", Value(1)}}), StoreError);
        EXPECT_THROW(t.update_rows<Owner>({a.row}, {{"nothing", Value(1)}}), StoreError);
    });
    wait_for_batches(1);
    EXPECT_EQ(batches[0].deleted, std::vector<std::size_t>{2});
    EXPECT_EQ(batches[0].updated, std::vector<std::size_t>{1}) << "b only: d was rolled back, c deleted";
    EXPECT_EQ(names(all), (std::vector<std::string>{"a", "b", "d"}));
    auto& main = f.store->main_context();
    EXPECT_EQ(main.fetch_existing<Owner>(d)->score(), 1);
    EXPECT_EQ(main.fetch_existing<Owner>(b)->score(), 5);
    EXPECT_THROW(main.update_rows<Owner>({a.row}, {{"score", Value(2)}}), StoreError);
}

// Many owners sharing few tags: the prefetched lists are each owner's own, in row order, and reading them
// needs no further statement.
TEST_F(ObjectStoreBulkUpdate, PrefetchThroughAJoinTableGivesEachOwnerItsOwnList) {
    std::vector<std::int64_t> tag_rows;
    f.store->perform_and_wait([&](Transaction& t) {
        std::vector<std::shared_ptr<Tag>> tags;
        for (int i = 0; i < 3; ++i) {
            tags.push_back(t.create<Tag>());
            tag_rows.push_back(tags.back()->row());
        }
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
        std::vector<std::shared_ptr<ManagedObject>> items(records.begin(), records.end());
        t.prefetch(items, {"tags"});
        auto before = t.statements_prepared();
        for (auto& o : records) {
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
