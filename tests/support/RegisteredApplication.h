#pragma once
#include <gtkmm/application.h>

#include <map>
#include <string>

namespace vantor::test {

// A registered, non-unique application of the given id, made once per test program: windows that join an
// application need one, and GTK allows registering it only once.
inline Glib::RefPtr<Gtk::Application> registered_application(const std::string& id) {
    static std::map<std::string, Glib::RefPtr<Gtk::Application>> made;
    auto& app = made[id];
    if (!app) {
        app = Gtk::Application::create(id, Gio::Application::Flags::NON_UNIQUE);
        app->register_application();
    }
    return app;
}

}  // namespace vantor::test
