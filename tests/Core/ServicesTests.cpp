// The launch check names every hook nobody installed, and a test's own services never leak into others.
#include <gtest/gtest.h>

#include <functional>

#include "Platform/Foundation/Services.h"
#include "Core/Startup/CVTStartupServices.h"

namespace vantor {
namespace {

struct TwoHooks {
    static constexpr std::string_view group_name = "pair";
    std::function<void()> first;
    std::function<int()> second;
    std::vector<HookPresence> hook_presence() const { return {{"first", bool(first)}, {"second", bool(second)}}; }
};

TEST(ServicesTest, TheLaunchCheckNamesEveryUnsetHook) {
    struct Case {
        const char* name;
        std::function<void(Services&)> install;
        std::vector<std::string> unset;
    } cases[] = {
        {"nothing installed", [](Services&) {}, {"pair.first", "pair.second", "startup.make_account_step",
                                                 "startup.make_alias_step", "startup.make_contact_import_step",
                                                 "startup.activate_icon_manager", "startup.start_cycle",
                                                 "startup.start_idle_manager"}},
        {"one hook missing",
         [](Services& s) {
             s.hooks<TwoHooks>().first = [] {};
             auto& startup = s.hooks<CVTStartupServices>();
             startup.make_account_step = [](auto) { return CVTBaseOperation::Ptr(); };
             startup.make_alias_step = startup.make_contact_import_step = [] { return CVTBaseOperation::Ptr(); };
             startup.activate_icon_manager = [](const std::string&) {};
             startup.start_cycle = [] {};
         },
         {"pair.second", "startup.start_idle_manager"}},
    };
    for (const auto& c : cases) {
        Services services;
        c.install(services);
        EXPECT_EQ((services.unset_hooks<TwoHooks, CVTStartupServices>()), c.unset) << c.name;
        try {
            services.require<TwoHooks, CVTStartupServices>();
            ADD_FAILURE() << c.name << ": the check let an unset hook through";
        } catch (const MissingHooks& missing) {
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
        ScopedServices mine;
        mine->hooks<CVTStartupServices>().start_cycle = [] {};
        EXPECT_EQ(&Services::current(), &*mine);
        EXPECT_TRUE(Services::current().hooks<CVTStartupServices>().start_cycle) << "read through the current services";
        {
            ScopedServices inner;
            EXPECT_FALSE(Services::current().hooks<CVTStartupServices>().start_cycle);
        }
        EXPECT_TRUE(Services::current().hooks<CVTStartupServices>().start_cycle);
    }
    EXPECT_EQ(Services::current_ptr(), before);
    EXPECT_FALSE(Services::current().hooks<CVTStartupServices>().start_cycle);
}

}  // namespace
}  // namespace vantor
