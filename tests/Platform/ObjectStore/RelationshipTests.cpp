/*
 * Exercises the links between records: setting them from either end, the delete rules, and queries
 * made while the links are still uncommitted. Each test opens its own store on a fresh file,
 * builds a small graph inside perform_and_wait, and then reads it back through the links, through
 * queries or through the main context. An EXPECT inside a body runs before the commit, while one
 * on the main context sees what landed. Row counts can be absolute because the file starts empty,
 * but the hook counters belong to the whole process and are compared as differences.
 */
#include <gtest/gtest.h>

#include "Platform/ObjectStore/Savepoint.h"
#include "Platform/ObjectStore/StoreError.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

// Sorted so that the expected lists don't depend on the order in which a link returns its records.
// A record without a name shows up as "?" instead of failing on the empty optional.
std::vector<std::string> names_of(const auto& records) {
    std::vector<std::string> out;
    for (auto& r : records) out.push_back(r->name().value_or("?"));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ObjectStoreRelationships, SettingOneSideUpdatesTheOther) {
    StoreFixture f;
    f.store->perform_and_wait([](Transaction& t) {
        auto ann = t.create<Owner>();
        ann->set_name("ann");
        auto bob = t.create<Owner>();
        bob->set_name("bob");
        auto rex = t.create<Pet>();
        rex->set_name("rex");
        rex->set_owner(ann);
        EXPECT_EQ(names_of(ann->pets()), std::vector<std::string>{"rex"});
        bob->add_to_pets(rex);  // moves it
        EXPECT_TRUE(ann->pets().empty());
        EXPECT_EQ(rex->owner(), bob);
        // Removal from the to-many side has to clear the pet's own owner as well, since both calls
        // describe the same link.
        bob->remove_from_pets(rex);
        EXPECT_EQ(rex->owner(), nullptr);

        auto red = t.create<Tag>();
        red->set_name("red");
        // Tags are many-to-many, so bob taking red does not take it from ann, unlike the pet
        // above.
        ann->add_to_tags(red);
        bob->add_to_tags(red);
        ann->add_to_tags(red);  // twice is once
        EXPECT_EQ(names_of(red->owners()), (std::vector<std::string>{"ann", "bob"}));
        red->remove_from_owners(ann);
        EXPECT_TRUE(ann->tags().empty());
        EXPECT_EQ(bob->tags_count(), 1u);
        // Replacing the set with an empty one unlinks what was in it: bob was red's last owner, so
        // red goes from one owner to none.
        bob->set_tags({});
        EXPECT_EQ(red->owners_count(), 0u);
    });
}

TEST(ObjectStoreRelationships, OneToOneMovesTheTargetAway) {
    StoreFixture f;
    f.store->perform_and_wait([](Transaction& t) {
        auto ann = t.create<Owner>();
        auto bob = t.create<Owner>();
        auto badge = t.create<Badge>();
        ann->set_badge(badge);
        EXPECT_EQ(badge->holder(), ann);
        // Three ends change here: bob gains the badge, the badge names bob, and ann's side is
        // cleared although no call touched her.
        bob->set_badge(badge);
        EXPECT_EQ(ann->badge(), nullptr);
        EXPECT_EQ(badge->holder(), bob);
        auto other = t.create<Badge>();
        other->set_holder(bob);  // bob's first badge lets go
        EXPECT_EQ(badge->holder(), nullptr);
        EXPECT_EQ(bob->badge(), other);
    });
}

TEST(ObjectStoreRelationships, DeleteRulesCascadeNullifyAndDeny) {
    StoreFixture f;
    // Only identities leave the transaction, because records stop working when it ends; later
    // transactions look the records up again.
    auto [ann, red, guarded] = f.store->perform_and_wait([](Transaction& t) {
        auto a = t.create<Owner>();
        a->set_name("ann");
        for (const char* name : {"rex", "tom"}) {
            auto p = t.create<Pet>();
            p->set_name(name);
            p->set_owner(a);
        }
        auto tag = t.create<Tag>();
        a->add_to_tags(tag);
        auto badge = t.create<Badge>();
        a->set_badge(badge);
        auto g = t.create<Owner>();
        // This guard is what makes the second owner undeletable, as Owner.guards carries the deny
        // rule. Ann has no guard, so her delete goes through.
        t.create<Guard>()->set_owner(g);
        return std::tuple{a->object_id(), tag->object_id(), g->object_id()};
    });
    // The counter may already hold deletions from other tests in the same process, so only the
    // growth counts: 1 owner + 2 pets = 3. The tag and the badge are unlinked, not deleted.
    int deletions = hooks().deletions;
    f.store->perform_and_wait([&](Transaction& t) { t.remove(t.existing(ann)); });
    EXPECT_EQ(hooks().deletions - deletions, 3) << "the owner and its two pets";
    auto [pets, tag_owners, badge_holder] = f.store->perform_and_wait([&](Transaction& t) {
        auto badge = t.fetch_one<Badge>(fetch_of<Badge>());
        return std::tuple{t.count(fetch_of<Pet>()), t.fetch_existing<Tag>(red)->owners_count(), badge->holder() != nullptr};
    });
    EXPECT_EQ(pets, 0);
    EXPECT_EQ(tag_owners, 0u);
    EXPECT_FALSE(badge_holder);

    try {
        f.store->perform_and_wait([&](Transaction& t) {
            // Created before the failing delete on purpose. Two owners minus ann leaves 1, so a
            // count of 2 at the end would mean this row survived the rollback.
            t.create<Owner>()->set_name("made before the denied delete");
            t.remove(t.existing(guarded));
        });
        FAIL() << "deny rule ignored";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreError::delete_denied);
    }
    auto owners = f.store->perform_and_wait([](Transaction& t) { return t.count(fetch_of<Owner>()); });
    EXPECT_EQ(owners, 1) << "the whole transaction rolled back";
}

TEST(ObjectStoreRelationships, RecordsOfAnotherContextAreNotLinked) {
    StoreFixture f;
    auto ann = f.add_owner("ann");
    // This record belongs to the main context, so a transaction must refuse it as a link target
    // even though its row exists in the same file.
    auto outside = f.store->main_context().fetch_existing<Owner>(ann);
    EXPECT_THROW(f.store->perform_and_wait([&](Transaction& t) { t.create<Pet>()->set_owner(outside); }), StoreError);
    // Passing the foreign record to fetch_existing yields this transaction's own record for the
    // same row, and that one may be linked.
    f.store->perform_and_wait([&](Transaction& t) { t.create<Pet>()->set_owner(t.fetch_existing<Owner>(outside)); });
    EXPECT_EQ(f.store->main_context().fetch_existing<Owner>(ann)->pets_count(), 1u);
}

TEST(ObjectStoreRelationships, LinksChangedInATransactionAreSeenByItsQueries) {
    StoreFixture f;
    auto n = f.store->perform_and_wait([](Transaction& t) {
        auto a = t.create<Owner>();
        a->set_score(7);
        t.create<Pet>()->set_owner(a);
        // The filter goes from pet to owner, so the pet, its link and the owner's score must all
        // reach the database before the count runs, though nothing is committed yet.
        return t.count(fetch_of<Pet>().where(key("owner.score") == 7));
    });
    EXPECT_EQ(n, 1);
}

// A query writes only the tables it reads; what waits in other tables is written when a later query reads
// them, when a join row needs it, or at commit, and a rolled-back unit drops it.
TEST(ObjectStoreRelationships, RecordsWaitingInOtherTablesAreSeenAndLandOrRollBack) {
    StoreFixture f;
    std::vector<std::int64_t> seen = f.store->perform_and_wait([](Transaction& t) {
        auto owner = t.create<Owner>();
        owner->set_name("ann");
        owner->set_score(7);
        auto tag = t.create<Tag>();
        tag->set_name("blue");
        owner->add_to_tags(tag);
        // No query in this transaction reads guards, so the main context's count of 1 below is
        // what shows that this one landed, link included.
        t.create<Guard>()->set_owner(owner);
        std::vector<std::int64_t> counts;
        counts.push_back(t.count(fetch_of<Tag>().where(key("name") == "blue")));
        // Through the join row and the owner that waited behind it.
        counts.push_back(t.count(fetch_of<Tag>().where(key("owners.score") == 7)));
        counts.push_back(t.count(fetch_of<Owner>().where(key("tags.name") == "blue")));
        owner->set_score(8);  // a change after the owner's row was written
        counts.push_back(t.count(fetch_of<Owner>().where(key("score") == 8)));
        {
            Savepoint unit(t);
            // Neither the guard nor the pet is of the kind counted inside the unit, so the
            // rollback has to drop records that no query asked for. If it missed them, the main
            // context would count 2 guards and 1 pet.
            t.create<Guard>()->set_name("dropped");
            auto pet = t.create<Pet>();
            pet->set_owner(owner);
            counts.push_back(t.count(fetch_of<Tag>()));
            unit.rollback();
        }
        // The owner was held before the unit began, so its pets must be empty again after the
        // rollback.
        counts.push_back(static_cast<std::int64_t>(owner->pets().size()));
        return counts;
    });
    // In order: the tag by name, the tag by its owner's score, the owner by tag name, the owner by
    // the new score 8, the tags inside the unit, and the owner's pets after the rollback.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 0}));
    auto& main = f.store->main_context();
    EXPECT_EQ(main.count(fetch_of<Guard>()), 1);
    EXPECT_EQ(main.count(fetch_of<Guard>().where(key("owner.name") == "ann")), 1);
    EXPECT_EQ(main.count(fetch_of<Pet>()), 0);
    EXPECT_EQ(main.count(fetch_of<Owner>().where(key("score") == 8)), 1);
}

// Join rows wait for a query that reads their join table: a query of the records' own table writes the
// records and leaves the rows waiting, yet every read through the links sees them, and undoing a waiting link
// leaves no row behind.
TEST(ObjectStoreRelationships, WaitingJoinRowsAreSeenByLinkReadsAndCanBeUndone) {
    StoreFixture f;
    auto seen = f.store->perform_and_wait([](Transaction& t) {
        auto ann = t.create<Owner>();
        ann->set_name("ann");
        auto red = t.create<Tag>();
        red->set_name("red");
        auto blue = t.create<Tag>();
        blue->set_name("blue");
        ann->add_to_tags(red);
        ann->add_to_tags(blue);
        std::vector<std::int64_t> counts;
        counts.push_back(t.count(fetch_of<Tag>()));  // writes the records only
        counts.push_back(t.count(fetch_of<Owner>().where(key("tags.name") == "red")));
        counts.push_back(t.count(fetch_of<Tag>().where(key("owners.name") == "ann")));
        ann->remove_from_tags(blue);  // its row was written by the tags.name count above
        counts.push_back(t.count(fetch_of<Tag>().where(key("owners.name") == "ann")));
        auto bob = t.create<Owner>();
        bob->set_name("bob");
        bob->add_to_tags(red);
        counts.push_back(t.count(fetch_of<Owner>()));  // writes bob, his row with red still waiting
        // Adding and removing again must cancel out whether or not the join row was already in its
        // table. After the last removal no row for bob and red may remain, so the next count finds
        // ann alone.
        bob->remove_from_tags(red);                      // both ends written: the waiting row goes in first
        bob->add_to_tags(red);
        bob->remove_from_tags(red);
        counts.push_back(t.count(fetch_of<Owner>().where(key("tags.name") == "red")));
        return counts;
    });
    // Two tags; one owner tagged red; two tags of ann's, then one once blue is removed; two owners
    // with bob; and one owner tagged red after bob's links are undone.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 1, 2, 1, 2, 1}));
    auto& main = f.store->main_context();
    // The same facts read after the commit from another context, so a join row left behind or lost
    // at commit would show here.
    EXPECT_EQ(main.count(fetch_of<Tag>().where(key("owners.name") == "ann")), 1);
    EXPECT_EQ(main.count(fetch_of<Tag>().where(key("owners.name") == "bob")), 0);
    auto ann = main.fetch_one<Owner>(fetch_of<Owner>().where(key("name") == "ann"));
    ASSERT_TRUE(ann);
    EXPECT_EQ(names_of(ann->tags()), std::vector<std::string>{"red"});
}

}  // namespace
}  // namespace vantor::os::test
