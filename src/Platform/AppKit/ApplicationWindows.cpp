/*
 * Ties a controller pointer to each GTK window object and answers questions about an application's
 * windows from GTK's own list, so nothing here has to be kept in step as windows come and go.
 */
#include "ApplicationWindows.h"

namespace vantor {

namespace {
// The controller travels with the window object, so the queries need no registry of their own.
const Glib::Quark& controller_quark() {
    static const Glib::Quark quark("vantor-window-controller");
    return quark;
}
}  // namespace

void set_window_controller(Gtk::Window& window, WindowContentController* controller) {
    // Stored without a destroy function: the window never frees the controller, so the owner must
    // clear or replace the pointer before the controller goes.
    g_object_set_qdata(G_OBJECT(window.gobj()), controller_quark(), controller);
}

WindowContentController* window_controller_of(const Gtk::Window& window) {
    return static_cast<WindowContentController*>(
        g_object_get_qdata(G_OBJECT(const_cast<GtkWindow*>(window.gobj())), controller_quark()));
}

std::vector<Gtk::Window*> all_windows(Gtk::Application& application) { return application.get_windows(); }

std::vector<Gtk::Window*> visible_windows(Gtk::Application& application) {
    std::vector<Gtk::Window*> out;
    for (auto* window : application.get_windows()) {
        if (window->get_visible()) out.push_back(window);
    }
    return out;
}

Gtk::Window* key_window(Gtk::Application& application, Gtk::Window* main_window) {
    for (auto* window : application.get_windows()) {
        if (window->is_active()) return window;
    }
    return main_window;
}

// Passing no main window removes the fallback, so a result other than null means a window is
// really active.
bool any_window_active(Gtk::Application& application) { return key_window(application, nullptr) != nullptr; }

}  // namespace vantor
