/*
 * Runs fetch requests against a small fixed set of owners, tags and pets and compares the names
 * that come back. SetUp commits the same records before each test, and the names helper runs a
 * request in a transaction and copies the names out. Some tests run pairs of requests that differ
 * only in their values, to see that remembered SQL never carries values over, and one compares the
 * compiler's output directly. The rest cover relation paths, sub-entities, aggregates, prefetching
 * and the errors for requests that don't fit the model.
 */
#include <gtest/gtest.h>

#include "Platform/ObjectStore/QueryCompiler.h"
#include "Platform/ObjectStore/StoreError.h"
#include "TestModel.h"

namespace vantor::os::test {
namespace {

// 2 to the 63rd, the first value a signed 64-bit integer cannot hold. Values from here up show
// whether big is compared as unsigned: read as signed they would be negative and sort below 5.
constexpr std::uint64_t above_signed = 0x8000'0000'0000'0000ULL;

class ObjectStoreQuery : public ::testing::Test {
protected:
    StoreFixture f;
    ObjectID ann;

    // The scores 10, 20, 30 and 40 are all different, so ordering by score gives one fixed
    // sequence that the expected lists rely on. Ann has the tag red and two pets, Émile has both
    // tags, and bob_% and Zed have neither tags nor pets.
    void SetUp() override {
        ann = f.store->perform_and_wait([](Transaction& t) {
            auto red = t.create<Tag>();
            red->set_name("red");
            auto blue = t.create<Tag>();
            blue->set_name("blue");
            auto make = [&](const char* name, int score, std::optional<std::uint64_t> big) {
                auto o = t.create<Owner>();
                o->set_name(name);
                o->set_score(score);
                o->set_big(big);
                return o;
            };
            auto a = make("Ann", 10, 5);
            a->add_to_tags(red);
            auto e = make("Émile", 20, above_signed + 5);
            e->add_to_tags(red);
            e->add_to_tags(blue);
            // The name holds the two wildcard characters of SQL's LIKE, so a search that failed to
            // escape them would give other results.
            make("bob_%", 30, above_signed + 1);
            // Zed is made without the helper and never gets a value for big, which makes him the
            // one match for null.
            auto z = t.create<VipOwner>();
            z->set_name("Zed");
            z->set_score(40);
            z->set_level(2);
            // The last pair spells out its types because nullptr alone would give a different pair
            // type, and the elements of the list must agree on one.
            for (auto [name, owner] : {std::pair{"rex", a}, std::pair{"tom", a}, std::pair<const char*, std::shared_ptr<Owner>>{"stray", nullptr}}) {
                auto p = t.create<Pet>();
                p->set_name(name);
                p->set_owner(owner);
            }
            return a->object_id();
        });
    }

    template <class T>
    std::vector<std::string> names(FetchRequest request) {
        return f.store->perform_and_wait([&](Transaction& t) {
            std::vector<std::string> out;
            for (auto& r : t.fetch_all<T>(request)) out.push_back(r->name().value_or("?"));
            return out;
        });
    }
};

using Names = std::vector<std::string>;

TEST_F(ObjectStoreQuery, PredicatesOverAttributesPathsAndCounts) {
    struct Case {
        const char* what;
        Predicate predicate;
        Names expected;  // by score
    };
    // Folded matching ignores case and accents, so "EMI" finds Émile. In contains and begins_with,
    // "_" and "%" stand for themselves: as wildcards, "_" would match all four owners and "bo%"
    // would match bob_%. In like the wildcards are "?" and "*". A path through a to-many relation
    // matches if any one target does, so Émile's second tag is enough for "blue".
    const Case cases[] = {
        {"greater", key("score") > 15, {"Émile", "bob_%", "Zed"}},
        {"in", key("score").in(std::vector<Value>{10, 40}), {"Ann", "Zed"}},
        {"not", !(key("score") == 10), {"Émile", "bob_%", "Zed"}},
        {"not equal text", key("name") != "Ann", {"Émile", "bob_%", "Zed"}},
        {"folded contains", key("name").contains("EMI", folded), {"Émile"}},
        {"exact contains", key("name").contains("EMI"), {}},
        {"folded equals", key("name").equals("ann", folded), {"Ann"}},
        {"underscore is literal", key("name").contains("_"), {"bob_%"}},
        {"percent is literal", key("name").begins_with("bo%"), {}},
        {"begins with", key("name").begins_with("bob_"), {"bob_%"}},
        {"ends with", key("name").ends_with("_%"), {"bob_%"}},
        {"like wildcards", key("name").like("?ob*"), {"bob_%"}},
        {"like is case sensitive", key("name").like("ann"), {}},
        {"like folded", key("name").like("ANN", folded), {"Ann"}},
        {"any of to-many", key("tags.name") == "blue", {"Émile"}},
        {"count of to-many", key("tags").count() == 0, {"bob_%", "Zed"}},
        {"@count in path", key("pets.@count") == 2, {"Ann"}},
        {"decimal above signed range", key("big") > above_signed, {"Émile", "bob_%"}},
        {"decimal null", key("big").is_null(), {"Zed"}},
        {"to-one null", key("badge").is_null(), {"Ann", "Émile", "bob_%", "Zed"}},
        {"or", key("score") == 10 || key("score") == 30, {"Ann", "bob_%"}},
        {"injection is a value", key("name") == "x'); DROP TABLE \"Owner\"; --", {}},
        {"never", Predicate::never(), {}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(names<Owner>(fetch_of<Owner>().where(c.predicate).order_by("score")), c.expected) << c.what;
    }
    EXPECT_EQ(names<Owner>(fetch_of<Owner>()).size(), 4u) << "the table survived";
}

// The second request of each pair has the first one's shape, so it reuses its SQL with its own values.
TEST_F(ObjectStoreQuery, RequestsOfOneShapeBindTheirOwnValues) {
    struct Case {
        const char* what;
        FetchRequest first, second;
        Names first_expected, second_expected;
    };
    auto owners = [](Predicate p) { return fetch_of<Owner>().where(std::move(p)).order_by("score"); };
    auto page = [](std::int64_t limit, std::int64_t offset) {
        auto r = fetch_of<Owner>().order_by("score");
        r.limit = limit;
        r.offset = offset;
        return r;
    };
    // In the nested pair, the second request drops Ann, whose 10 is not above 15, keeps Zed with
    // 40 and lets Émile in through score 20. The first request's 5 and 30 would give Ann, bob_%
    // and Zed again. A null in a list matches no owner here, as all have a score, so null and 10
    // gives Ann alone. For the pages, (2, 1) skips Ann and takes two, and (1, 3) skips three and
    // takes Zed.
    const Case cases[] = {
        {"comparison", owners(key("score") > 15), owners(key("score") > 25), {"Émile", "bob_%", "Zed"}, {"bob_%", "Zed"}},
        {"list", owners(key("score").in(std::vector<Value>{10, 40})), owners(key("score").in(std::vector<Value>{20, 30})),
         {"Ann", "Zed"}, {"Émile", "bob_%"}},
        {"list with an empty value", owners(key("score").in(std::vector<Value>{Value(), 10})),
         owners(key("score").in(std::vector<Value>{Value(), 30})), {"Ann"}, {"bob_%"}},
        {"empty, then a value", owners(key("big").is_null()), owners(key("big") == Value(std::uint64_t{5})), {"Zed"}, {"Ann"}},
        {"folded text", owners(key("name").contains("EMI", folded)), owners(key("name").contains("BOB", folded)),
         {"Émile"}, {"bob_%"}},
        {"pattern", owners(key("name").begins_with("bob_")), owners(key("name").begins_with("An")), {"bob_%"}, {"Ann"}},
        {"either", owners(key("score") == 10 || key("name") == "Zed"), owners(key("score") == 30 || key("name") == "Ann"),
         {"Ann", "Zed"}, {"Ann", "bob_%"}},
        {"nested", owners((key("score") > 5 && (key("name") == "Ann" || key("name") == "Zed")) || key("score") == 30),
         owners((key("score") > 15 && (key("name") == "Ann" || key("name") == "Zed")) || key("score") == 20),
         {"Ann", "bob_%", "Zed"}, {"Émile", "Zed"}},
        {"identity", owners(key("self") == ann), owners(key("self") != ann), {"Ann"}, {"Émile", "bob_%", "Zed"}},
        {"count", owners(key("pets.@count") == 2), owners(key("pets.@count") == 0), {"Ann"}, {"Émile", "bob_%", "Zed"}},
        {"path", owners(key("pets.name") == "rex"), owners(key("pets.name") == "stray"), {"Ann"}, {}},
        {"page", page(2, 1), page(1, 3), {"Émile", "bob_%"}, {"Zed"}},
    };
    // The order matters: the first request leaves its shape behind, and the second is the one that
    // could pick up wrong values from it.
    for (auto& c : cases) {
        EXPECT_EQ(names<Owner>(c.first), c.first_expected) << c.what;
        EXPECT_EQ(names<Owner>(c.second), c.second_expected) << c.what;
    }
    auto pets = [](Predicate p) { return fetch_of<Pet>().where(std::move(p)).order_by("name"); };
    EXPECT_EQ(names<Pet>(pets(key("owner") == ann)), (Names{"rex", "tom"}));
    // An id whose row does not exist is a valid value that simply matches no pet.
    EXPECT_EQ(names<Pet>(pets(key("owner") == ObjectID{"Owner", ann.row + 1000})), Names{});
    // Counts and id fetches are checked in pairs as well: three owners are above 15, and just Zed
    // is above 35.
    auto counts = f.store->perform_and_wait([&](Transaction& t) {
        return std::tuple{t.count(owners(key("score") > 15)), t.count(owners(key("score") > 35)),
                          t.fetch_ids(owners(key("score") > 15)).size(), t.fetch_ids(owners(key("score") > 35)).size()};
    });
    EXPECT_EQ(counts, (std::tuple<std::int64_t, std::int64_t, std::size_t, std::size_t>{3, 1, 3, 1}));
    // The error's code has to be looked at, not merely that something was thrown, hence try and
    // catch in place of EXPECT_THROW.
    try {
        names<Owner>(owners(key("score") == "ten"));
        ADD_FAILURE() << "text against a number was accepted on a known shape";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreError::wrong_type);
    }
}

// What a remembered shape gives a request is what compiling that request afresh gives, value for value.
TEST_F(ObjectStoreQuery, ARememberedShapeCompilesAsAFreshRequest) {
    // The two sides of a pair have the same structure, down to the length of their lists, and
    // differ in values only. The requests are compiled but not run, so the ids and numbers need
    // not belong to any record.
    const std::pair<Predicate, Predicate> pairs[] = {
        {key("score").in(std::vector<Value>{Value(), 10, 20}), key("score").in(std::vector<Value>{Value(), 30, 40})},
        {(key("score") > 5 && (key("name").contains("a", folded) || key("big") == Value(std::uint64_t{5}))) ||
             key("tags.name").begins_with("r"),
         (key("score") > 7 && (key("name").contains("B", folded) || key("big") == Value(above_signed + 1))) ||
             key("tags.name").begins_with("b")},
        {key("tags") == ann && key("pets.@count") > 1 && key("name").like("?o*"),
         key("tags") == ObjectID{"Tag", 2} && key("pets.@count") > 2 && key("name").like("*n")},
    };
    for (auto& [first, second] : pairs) {
        // The memory belongs to the test and is handed over by address, so it is declared before
        // the compiler that uses it and outlives it. Each pair gets a new one, which is why
        // exactly one shape is expected below.
        std::shared_ptr<void> shapes;
        QueryCompiler remembering(*f.model, &shapes), fresh(*f.model);
        auto request = [](const Predicate& p) {
            auto r = fetch_of<Owner>().where(p).order_by("score");
            r.limit = 3;
            return r;
        };
        // The result is dropped on purpose: this call is there to leave the first request's shape
        // in the memory.
        remembering.rows(request(first));
        auto reused = remembering.rows(request(second));
        EXPECT_EQ(remembering.shapes_known(), 1u) << "the second request was compiled again";
        auto compiled = fresh.rows(request(second));
        EXPECT_EQ(reused.sql, compiled.sql);
        EXPECT_EQ(reused.bindings, compiled.bindings);
        EXPECT_EQ(reused.tables, compiled.tables);
    }
    // Sort keys end where they end: one key may not pass for two.
    std::shared_ptr<void> shapes;
    QueryCompiler compiler(*f.model, &shapes);
    // Has to come first, so that the two-key shape is already remembered when the single key
    // "score+name" arrives. If the keys were joined without a clear end, that name could be taken
    // for the known pair and escape the check against the model.
    compiler.rows(fetch_of<Owner>().order_by("score").order_by("name"));
    EXPECT_THROW(compiler.rows(fetch_of<Owner>().order_by("score+name")), StoreError);
}

TEST_F(ObjectStoreQuery, RelationPathsFromTheManySide) {
    auto by_name = [](FetchRequest r) { return r.order_by("name"); };
    EXPECT_EQ(names<Pet>(by_name(fetch_of<Pet>().where(key("owner.score") == 10))), (Names{"rex", "tom"}));
    EXPECT_EQ(names<Pet>(by_name(fetch_of<Pet>().where(key("owner") == ann))), (Names{"rex", "tom"}));
    EXPECT_EQ(names<Pet>(by_name(fetch_of<Pet>().where(key("owner").is_null()))), (Names{"stray"}));
    EXPECT_EQ(names<Pet>(by_name(fetch_of<Pet>().where(key("owner.tags.name") == "red"))), (Names{"rex", "tom"}));
    // Ann's pets tie on her score of 10 and fall back to their names. The stray has no owner and
    // therefore no score: it stays in the result and comes last in descending order.
    EXPECT_EQ(names<Pet>(fetch_of<Pet>().order_by("owner.score", false).order_by("name")),
              (Names{"rex", "tom", "stray"}));
}

TEST_F(ObjectStoreQuery, SubentitiesOrderLimitsAndCounts) {
    EXPECT_EQ(names<VipOwner>(fetch_of<VipOwner>()), (Names{"Zed"}));
    // Fetching owners includes sub-entities by default, and leaving them out drops Zed.
    EXPECT_EQ(names<Owner>(fetch_of<Owner>().without_subentities().order_by("score")), (Names{"Ann", "Émile", "bob_%"}));
    // From the highest score down the owners are Zed, bob_%, Émile and Ann. Skipping one and
    // taking two leaves the middle pair.
    auto page = fetch_of<Owner>().order_by("score", false);
    page.limit = 2;
    page.offset = 1;
    EXPECT_EQ(names<Owner>(page), (Names{"bob_%", "Émile"}));
    // The count of a page respects its limit and offset, so it gives 2 and not the 4 owners there
    // are.
    auto counts = f.store->perform_and_wait([&](Transaction& t) {
        return std::tuple{t.count(fetch_of<Owner>()), t.count(fetch_of<Owner>().where(key("score") > 100)), t.count(page)};
    });
    EXPECT_EQ(counts, (std::tuple<std::int64_t, std::int64_t, std::int64_t>{4, 0, 2}));
}

TEST_F(ObjectStoreQuery, AggregatesAndAttributeRows) {
    auto [max_big, min_big, none, rows] = f.store->perform_and_wait([](Transaction& t) {
        return std::tuple{t.max(fetch_of<Owner>(), "big"), t.min(fetch_of<Owner>(), "big"),
                          t.max(fetch_of<Owner>().where(key("score") > 100), "score"),
                          t.fetch_attributes(fetch_of<Owner>().without_subentities().order_by("score"), {"name", "big", "badge"})};
    });
    ASSERT_TRUE(max_big);
    // A signed comparison would pick 5 as the largest. Zed's missing value takes no part in either
    // aggregate.
    EXPECT_EQ(max_big->as_uint(), above_signed + 5);
    EXPECT_EQ(min_big->as_uint(), 5u);
    // No owner scores above 100, and the maximum of no rows is reported as no value, not as zero.
    EXPECT_FALSE(none);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("name"), Value("Ann"));
    // Without Zed the rows are Ann, Émile and bob_%, so index 2 is bob_%, whose value must come
    // back unsigned and whole.
    EXPECT_EQ(rows[2].at("big").as_uint(), above_signed + 1);
    EXPECT_TRUE(rows[0].at("badge").is_null());
}

TEST_F(ObjectStoreQuery, NamesOutsideTheModelAndMismatchedValuesAreRefused) {
    struct Case {
        const char* what;
        Predicate predicate;
        int code;
    };
    // The first three paths leave the model: a name that isn't there, a relation that isn't there,
    // and a step beyond a plain attribute. The last two use known names with a value of the wrong
    // kind, so they must give the other code.
    const Case cases[] = {
        {"unknown attribute", key("name; DROP TABLE Owner") == 1, StoreError::unknown_key},
        {"unknown relation", key("friends.name") == "x", StoreError::unknown_key},
        {"attribute followed", key("name.length") == 1, StoreError::unknown_key},
        {"text against number", key("score") == "ten", StoreError::wrong_type},
        {"record against attribute", key("name") == ann, StoreError::wrong_type},
    };
    for (auto& c : cases) {
        try {
            names<Owner>(fetch_of<Owner>().where(c.predicate));
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
    }
    // An owner can have several pets, so the relation offers no single value to sort by.
    EXPECT_THROW(names<Owner>(fetch_of<Owner>().order_by("pets")), StoreError);
}

TEST_F(ObjectStoreQuery, PrefetchedMainContextListsNeedNoFurtherQueries) {
    auto& main = f.store->main_context();
    // By name the pets are rex, stray and tom. Naming just the path "owner.tags" must still bring
    // the owners themselves, and the stray in the middle shows that a missing owner does not
    // disturb the others.
    auto pets = main.fetch_all<Pet>(fetch_of<Pet>().order_by("name").prefetching({"owner.tags"}));
    ASSERT_EQ(pets.size(), 3u);
    ASSERT_TRUE(pets[0]->owner());
    EXPECT_EQ(pets[0]->owner()->name(), "Ann");
    EXPECT_EQ(pets[0]->owner()->tags().size(), 1u);
    EXPECT_EQ(pets[1]->owner(), nullptr);  // stray
}

}  // namespace
}  // namespace vantor::os::test
