#pragma once
#include <gtkmm.h>

namespace vantor {

// The single-key shortcuts of the main window: a key monitor that sees every key press of the window before
// its widgets do. Which keys become which commands comes with the message list; until then no shortcut is
// mapped, no key is taken and every key reaches the window unchanged.
class CVTKeyBoardEvents {
public:
    // Installs the monitor on the window; once.
    void start_monitoring(Gtk::Window& window);
    bool monitoring() const { return static_cast<bool>(key_monitor_); }
    // Whether the key was taken as a shortcut.
    bool handle_key_down(guint keyval, Gdk::ModifierType state);

private:
    Glib::RefPtr<Gtk::EventControllerKey> key_monitor_;
};

}  // namespace vantor
