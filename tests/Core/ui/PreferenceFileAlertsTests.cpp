// The user hears of a settings file that did not read at start, and of a change that could not be saved.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <fstream>

#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/ui/PreferenceFileAlerts.h"
#include "ShownAlert.h"
#include "TempHome.h"

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(PreferenceFileAlerts, AnUnreadableFileAndAFailedSaveAreToldInWords) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::TempDir folder;
    const auto file = folder.path() / "preference.plist";
    std::ofstream(file) << "<plist><dict><key>broken";
    CVTPreferenceData preferences;
    preferences.load(folder.path());
    watch_preference_file(preferences);

    auto read = test::take_shown_alert();
    EXPECT_NE(read.find("Could Not Be Read"), std::string::npos) << read;
    ASSERT_TRUE(preferences.kept_aside());
    EXPECT_NE(read.find(preferences.kept_aside()->filename().string()), std::string::npos) << read;
    EXPECT_NE(read.find("default settings"), std::string::npos) << read;

    // A folder where the file should be: the write fails whoever runs the test, root included.
    fs::create_directory(file);
    preferences.set_value("pref_show_icons", false);
    preferences.wait_for_saves();
    auto saved = test::take_shown_alert();
    EXPECT_NE(saved.find("Could Not Be Saved"), std::string::npos) << saved;
    EXPECT_NE(saved.find("lost at the next start"), std::string::npos) << saved;
}

}  // namespace
