#include "CVTDarkMode.h"

#include <gtkmm.h>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTDarkMode& CVTDarkMode::shared() {
    return shared_object<CVTDarkMode>();
}

bool CVTDarkMode::is_dark_appearance() const {
    auto settings = Gtk::Settings::get_default();
    if (!settings) return false;
    if (settings->property_gtk_application_prefer_dark_theme().get_value()) return true;
    Glib::ustring theme = settings->property_gtk_theme_name().get_value();
    return theme.lowercase().find("dark") != Glib::ustring::npos;
}

void CVTDarkMode::get_window() {
    if (watching_) return;
    auto settings = Gtk::Settings::get_default();
    if (!settings) return;
    watching_ = true;
    auto changed = [this] { update_darkmode(); };
    connections_.push_back(settings->property_gtk_application_prefer_dark_theme().signal_changed().connect(changed));
    connections_.push_back(settings->property_gtk_theme_name().signal_changed().connect(changed));
}

void CVTDarkMode::update_darkmode() {
    bool dark = is_dark_appearance();
    if (dark == darkmode) return;
    darkmode = dark;
    log_verbose(std::string("darkmode changed ") + (dark ? "true" : "false"));
    NotificationCenter::default_center().post("dark_mode_changed_noty");
}

}  // namespace vantor
