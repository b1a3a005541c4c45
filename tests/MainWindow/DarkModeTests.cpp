#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "LogCapture.h"
#include "MainWindow/CVTDarkMode.h"
#include "Platform/Foundation/NotificationCenter.h"

using namespace vantor;

namespace {

// The desktop's appearance switched through GTK's settings, as a theme change delivers it.
TEST(DarkMode, PostsAndLogsEachChangeOfTheDesktopsAppearanceOnce) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::LogCapture log;
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_theme_name() = "Adwaita";
    settings->property_gtk_application_prefer_dark_theme() = false;
    auto& tracker = CVTDarkMode::shared();
    tracker.get_window();
    tracker.darkmode = tracker.is_dark_appearance();
    ASSERT_FALSE(tracker.darkmode);

    int posted = 0;
    auto token = NotificationCenter::default_center().add_observer("dark_mode_changed_noty",
                                                                   [&](const Notification&) { ++posted; });
    settings->property_gtk_application_prefer_dark_theme() = true;
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(tracker.darkmode);
    // Still dark by another road: nothing to tell.
    settings->property_gtk_theme_name() = "Adwaita-dark";
    settings->property_gtk_application_prefer_dark_theme() = false;
    EXPECT_EQ(posted, 1);
    settings->property_gtk_theme_name() = "Adwaita";
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(tracker.darkmode);
    EXPECT_EQ(log.count_starting_with("darkmode changed true"), 1);
    EXPECT_EQ(log.count_starting_with("darkmode changed false"), 1);
    NotificationCenter::default_center().remove_observer(token);
}

}  // namespace
