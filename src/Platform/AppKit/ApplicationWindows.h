#pragma once
#include <gtkmm.h>

#include <vector>

namespace vantor {

// What owns a window's content, as a window controller does: set by the window's owner, found by the window
// queries below. The window does not own it.
class WindowContentController {
public:
    virtual ~WindowContentController() = default;
};

void set_window_controller(Gtk::Window& window, WindowContentController* controller);
WindowContentController* window_controller_of(const Gtk::Window& window);

// The application's windows, in its order (most recently focused first).
std::vector<Gtk::Window*> all_windows(Gtk::Application& application);
std::vector<Gtk::Window*> visible_windows(Gtk::Application& application);

// The visible windows whose controller is a C, and those controllers, in window order.
template <class C>
std::vector<Gtk::Window*> visible_windows_with_controller(Gtk::Application& application) {
    std::vector<Gtk::Window*> out;
    for (auto* window : visible_windows(application)) {
        if (dynamic_cast<C*>(window_controller_of(*window))) out.push_back(window);
    }
    return out;
}
template <class C>
std::vector<C*> visible_controllers(Gtk::Application& application) {
    std::vector<C*> out;
    for (auto* window : visible_windows(application)) {
        if (auto* controller = dynamic_cast<C*>(window_controller_of(*window))) out.push_back(controller);
    }
    return out;
}

// The key window: the active window of the application, else the main window; none without either.
Gtk::Window* key_window(Gtk::Application& application, Gtk::Window* main_window);
// Whether one of the application's windows is active (the application is in front).
bool any_window_active(Gtk::Application& application);

// The first object of class T in the responder chain: the key window's focused widget, each of its parents up
// to the window itself, then the window's controller. None when the chain ends or there is no window.
template <class T>
T* first_responder_of_class(Gtk::Application& application, Gtk::Window* main_window) {
    Gtk::Window* key = key_window(application, main_window);
    if (!key) return nullptr;
    for (Gtk::Widget* widget = key->get_focus(); widget; widget = widget->get_parent()) {
        if (auto* found = dynamic_cast<T*>(widget)) return found;
    }
    if (auto* found = dynamic_cast<T*>(key)) return found;
    return dynamic_cast<T*>(window_controller_of(*key));
}

}  // namespace vantor
