// The launch check names every hook nobody installed, and a test's own services never leak into others.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <functional>
#include <thread>
#include <utility>

#include "Platform/Foundation/Services.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Core/Startup/CVTStartupServices.h"

namespace vantor {
namespace {

// A small group of hooks for the check: group_name becomes the prefix, so an unset second hook is
// reported as pair.second.
struct TwoHooks {
    static constexpr std::string_view group_name = "pair";
    std::function<void()> first;
    std::function<int()> second;
    // A std::function converts to false until something callable is assigned. The order here is
    // the order in which the tests expect the names.
    std::vector<HookPresence> hook_presence() const { return {{"first", bool(first)}, {"second", bool(second)}}; }
};

TEST(ServicesTest, TheLaunchCheckNamesEveryUnsetHook) {
    struct Case {
        const char* name;
        // Fills a new Services for the row; unset then lists what is still missing, group by
        // group.
        std::function<void(Services&)> install;
        std::vector<std::string> unset;
    } cases[] = {
        {"nothing installed", [](Services&) {}, {"pair.first", "pair.second", "startup.make_account_step",
                                                 "startup.make_alias_step", "startup.make_contact_import_step",
                                                 "startup.activate_icon_manager", "startup.start_cycle",
                                                 "startup.start_idle_manager"}},
        {"one hook missing",
         [](Services& s) {
             // hooks() returns a reference to the stored group, so assignments made here are seen
             // by the later check. This row leaves one gap in each of the two groups.
             s.hooks<TwoHooks>().first = [] {};
             auto& startup = s.hooks<CVTStartupServices>();
             startup.make_account_step = [](auto) { return CVTBaseOperation::Ptr(); };
             // Both steps take no arguments and return the same type, so one lambda serves both;
             // each hook keeps its own copy.
             startup.make_alias_step = startup.make_contact_import_step = [] { return CVTBaseOperation::Ptr(); };
             startup.activate_icon_manager = [](const std::string&) {};
             startup.start_cycle = [] {};
         },
         {"pair.second", "startup.start_idle_manager"}},
    };
    for (const auto& c : cases) {
        Services services;
        c.install(services);
        // The extra parentheses stop the macro from splitting the template arguments at their
        // comma.
        EXPECT_EQ((services.unset_hooks<TwoHooks, CVTStartupServices>()), c.unset) << c.name;
        try {
            services.require<TwoHooks, CVTStartupServices>();
            // Reached only when require() returns without throwing.
            ADD_FAILURE() << c.name << ": the check let an unset hook through";
        } catch (const MissingHooks& missing) {
            // The exception carries the same list that unset_hooks() returned, and its text must
            // contain each of the names.
            EXPECT_EQ(missing.names(), c.unset) << c.name;
            std::string text = missing.what();
            for (const auto& hook : c.unset) EXPECT_NE(text.find(hook), std::string::npos) << c.name << ": " << text;
        }
    }

    Services complete;
    complete.hooks<TwoHooks>().first = [] {};
    complete.hooks<TwoHooks>().second = [] { return 2; };
    EXPECT_NO_THROW(complete.require<TwoHooks>());
    EXPECT_EQ(complete.hooks<TwoHooks>().second(), 2) << "a group is made once and keeps what was installed";
}

TEST(ServicesTest, ATestsOwnServicesAreCurrentOnlyWhileItRuns) {
    auto before = Services::current_ptr();
    {
        // Makes a separate Services current until the end of the block.
        ScopedServices mine;
        mine->hooks<CVTStartupServices>().start_cycle = [] {};
        EXPECT_EQ(&Services::current(), &*mine);
        EXPECT_TRUE(Services::current().hooks<CVTStartupServices>().start_cycle) << "read through the current services";
        {
            ScopedServices inner;
            // A nested scope starts empty; it does not inherit the hooks of the scope around it.
            EXPECT_FALSE(Services::current().hooks<CVTStartupServices>().start_cycle);
        }
        EXPECT_TRUE(Services::current().hooks<CVTStartupServices>().start_cycle);
    }
    EXPECT_EQ(Services::current_ptr(), before);
    // The hook was installed in the scoped services only, so the restored ones still lack it.
    EXPECT_FALSE(Services::current().hooks<CVTStartupServices>().start_cycle);
}

// Objects that note when they go, and one that uses another while it is made.
struct Made {
    // Static, so that the names can be read after the objects are destroyed. It has to be cleared
    // before a test relies on it.
    static inline std::vector<std::string> gone;
    std::string name;
    explicit Made(std::string n) : name(std::move(n)) {}
    ~Made() { gone.push_back(name); }
};
struct Inner : Made {
    Inner() : Made("inner") {}
};
struct Outer : Made {
    // Runs while Outer is still under construction, so shared_object() must allow one object to be
    // requested during the making of another. Inner is therefore complete first and destroyed
    // last.
    Inner& inner = shared_object<Inner>();
    Outer() : Made("outer") {}
};

TEST(SharedObjectsTest, EachServicesHasItsOwnObjectsWhichGoWithThem) {
    Made::gone.clear();
    // Made before the scope opens, so it belongs to the surrounding services and must not appear
    // in gone when the scope ends.
    Inner* outside = &shared_object<Inner>();
    {
        ScopedServices mine;
        auto& outer = shared_object<Outer>();
        EXPECT_EQ(&shared_object<Outer>(), &outer) << "made once";
        EXPECT_EQ(&outer.inner, &shared_object<Inner>());
        EXPECT_NE(&outer.inner, outside) << "not the objects of the services before";
        // Looks the object up without making it; the last line of the test shows the empty result
        // when there is none.
        EXPECT_EQ(existing_shared_object<Outer>().get(), &outer);
        EXPECT_EQ(shared_object_ptr<Outer>().get(), &outer);
        EXPECT_TRUE(Made::gone.empty());
    }
    // The last made goes first: what an object used while it was made outlives it.
    EXPECT_EQ(Made::gone, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(&shared_object<Inner>(), outside);
    ScopedServices fresh;
    EXPECT_FALSE(existing_shared_object<Outer>());
}

// Many kinds (more than the lock-free table holds) asked for at once from several threads: each is made once
// and every thread gets the same one.
template <int N>
struct Kind {
    // Each N is a class of its own with its own counter. The counters are not reset, so only one
    // test's services may make these kinds if the count is to stay at 1.
    static inline std::atomic<int> made{0};
    Kind() { ++made; }
};

// Array initialisers keep the kinds' order and, unlike a fold over 300 kinds, meet no compiler nesting limit.
template <int... N>
void ask_for_all(std::vector<const void*>& seen, std::integer_sequence<int, N...>) {
    // Plain addresses let objects of 300 different types share one array, which can then be
    // compared position by position.
    const void* found[] = {&shared_object<Kind<N>>()...};
    seen.insert(seen.end(), std::begin(found), std::end(found));
}
template <int... N>
bool each_made_once(std::integer_sequence<int, N...>) {
    int made[] = {Kind<N>::made.load()...};
    return std::all_of(std::begin(made), std::end(made), [](int m) { return m == 1; });
}

TEST(SharedObjectsTest, ManyKindsFromManyThreadsAreEachMadeOnce) {
    ScopedServices mine;
    using Kinds = std::make_integer_sequence<int, 300>;
    // Sized before the threads start, so each thread fills its own element without a lock and no
    // element moves.
    std::vector<std::vector<const void*>> seen(6);
    std::vector<std::thread> threads;
    for (auto& mine_seen : seen) threads.emplace_back([&mine_seen] { ask_for_all(mine_seen, Kinds{}); });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(each_made_once(Kinds{}));
    for (const auto& other : seen) EXPECT_EQ(other, seen.front());
    std::vector<const void*> again;
    ask_for_all(again, Kinds{});
    // Asking again from the test thread must give the same addresses, so the worker threads used
    // the services made current here.
    EXPECT_EQ(again, seen.front());
}

}  // namespace
}  // namespace vantor
