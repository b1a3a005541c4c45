/*
 * Checks the alert that tells the user of a refused launch, and the judging of the services
 * settings that can lead to one. The first test runs a real application loop and answers the alert
 * itself. The second writes one settings text after another to a temporary file and compares the
 * failure each gives, or its absence.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "App/LaunchFailure.h"
#include "Platform/ObjectStore/StoreError.h"
#include "TempHome.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

// The alert a failed launch shows: its texts, and closing it ends the launch.
TEST(LaunchFailureAlert, SaysWhatAndWhereAndEndsTheLaunchOnceClosed) {
    auto failure = LaunchFailure::store(
        "/home/u/.local/share/VantorOSX7/Database/VantorOSX.sqlite",
        CVTError::platform(error_domain::store, os::StoreError::newer_store, "store version 9 is newer than this build's 3"));
    // Non-unique, so the activation is handled in this process even if another instance with the
    // same id is running.
    auto app = Gtk::Application::create("org.vantor.LaunchFailureTest", Gio::Application::Flags::NON_UNIQUE);
    bool done = false;
    std::string primary, secondary;
    app->signal_activate().connect([&] {
        show_launch_failure(app, failure, nullptr, [&] {
            done = true;
            app->quit();
        });
        // Deferred to a later turn of the loop, when the alert has been shown and can be found
        // among the windows.
        Glib::signal_idle().connect_once([&] {
            for (auto* window : app->get_windows()) {
                auto* alert = dynamic_cast<Gtk::MessageDialog*>(window);
                if (!alert || !alert->get_visible()) continue;
                primary = alert->property_text().get_value();
                secondary = alert->property_secondary_text().get_value();
                // Stands in for the user's click. The texts are read first, because the answer
                // leads to the closing callback, which quits the application.
                alert->response(Gtk::ResponseType::OK);
            }
        });
    });
    app->run();
    EXPECT_TRUE(done);
    EXPECT_EQ(primary, "The mail store was written by a newer version of Mail Vantor.");
    EXPECT_EQ(secondary.rfind("/home/u/.local/share/VantorOSX7/Database/VantorOSX.sqlite\nstore version 9 is newer", 0), 0u)
        << secondary;
}

// Every group's reader judges the file before the launch goes on: a fault in any of them stops it, naming the
// file, where the readers alone would each fall back to the real services.
TEST(LaunchFailureAlert, ServicesSettingsAreJudgedByEveryGroupsReader) {
    test::TempHome home;
    fs::path file = home.path() / "services.ini";
    EXPECT_FALSE(services_settings_failure(file)) << "no file: the defaults";
    struct Case {
        std::string text;
        std::string fault;  // empty: none
    } cases[] = {
        {"[google]\nclient_id=x\n[imap]\nhost=imap.test\nport=993\n[local_info]\nmy_ip_url=https://ip.test/\n", ""},
        {"[google]\ntoken_url=http://tokens.example/token\n", "token_url is not an https URL"},
        {"[imap]\nport=99999\n", "imap port is not a port number"},
        {"[local_info]\nmy_ip_url=ftp://ip.test/\n", "my_ip_url"},
        {"[sign_in]\nbrowser=fetch\nthis line\n", "services.ini line 3 is not a group"},
    };
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before it is judged.
        std::ofstream(file, std::ios::trunc) << c.text;
        auto failure = services_settings_failure(file);
        if (c.fault.empty()) {
            EXPECT_FALSE(failure) << c.text << failure->informative;
            continue;
        }
        ASSERT_TRUE(failure) << c.text;
        EXPECT_EQ(failure->message, "The services settings file cannot be used.");
        EXPECT_EQ(failure->informative.rfind(file.string() + "\n", 0), 0u) << failure->informative;
        EXPECT_NE(failure->informative.find(c.fault), std::string::npos) << failure->informative;
    }
}

}  // namespace
