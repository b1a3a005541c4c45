/*
 * Installs the application icon, then checks that the icon theme resolves it from the
 * application's own theme folder, that the drawn files are there, and that the desktop entry uses
 * the same name.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <fstream>
#include <sstream>

#include "App/AppIcon.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

TEST(AppIcon, TheThemeFindsItInEverySizeAndTheDesktopFileNamesIt) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    AppIcon::install();
    EXPECT_EQ(Gtk::Window::get_default_icon_name(), AppIcon::name);
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    ASSERT_TRUE(theme->has_icon(AppIcon::name));
    for (int size : {48, 128, 256}) {
        auto icon = theme->lookup_icon(AppIcon::name, size);
        ASSERT_TRUE(icon) << size;
        auto file = icon->get_file();
        ASSERT_TRUE(file) << size;
        EXPECT_TRUE(fs::exists(file->get_path())) << file->get_path();
        // A theme answers a look-up of an unknown name with a fallback icon, so an existing file
        // is not enough: its path has to start with the application's own folder.
        EXPECT_TRUE(file->get_path().starts_with(AppIcon::theme_folder().string())) << file->get_path();
    }
    for (auto* drawn : {"48x48/apps/org.vantor.MailVantor.png", "128x128/apps/org.vantor.MailVantor.png",
                        "256x256/apps/org.vantor.MailVantor.png", "scalable/apps/org.vantor.MailVantor.svg"}) {
        EXPECT_GT(fs::file_size(AppIcon::theme_folder() / "hicolor" / drawn), 100u) << drawn;
    }
    EXPECT_EQ(AppIcon::notification_icon(),
              (AppIcon::theme_folder() / "hicolor/256x256/apps/org.vantor.MailVantor.png").string());

    std::ifstream desktop(VANTOR_DESKTOP_FILE);
    std::stringstream text;
    text << desktop.rdbuf();
    // The line breaks around the text demand the whole line, so a longer icon name would not
    // match.
    EXPECT_NE(text.str().find("\nIcon=org.vantor.MailVantor\n"), std::string::npos);
}

}  // namespace
