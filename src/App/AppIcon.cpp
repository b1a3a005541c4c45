/*
 * Registers the application's icon with GTK and picks the picture for notifications, both from one
 * theme folder and one icon name.
 */
#include "AppIcon.h"

#include <gtkmm.h>

#include "Platform/System/ProgramFolders.h"


namespace vantor {

std::filesystem::path AppIcon::theme_folder() { return paths::program_icons(); }

void AppIcon::install() {
    if (auto display = Gdk::Display::get_default()) {
        Gtk::IconTheme::get_for_display(display)->add_search_path(theme_folder().string());
    }
    Gtk::Window::set_default_icon_name(name);
}

std::string AppIcon::notification_icon() {
    auto png = theme_folder() / "hicolor" / "256x256" / "apps" / (std::string(name) + ".png");
    // The error code keeps the check from throwing: a failed look counts as no PNG.
    std::error_code ec;
    return std::filesystem::exists(png, ec) ? png.string() : std::string(name);
}

}  // namespace vantor
