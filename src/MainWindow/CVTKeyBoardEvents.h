#pragma once
#include <gtkmm.h>

#include <memory>

namespace vantor {

// The owner of the single-key shortcuts (the application delegate); nothing of it is consulted yet.
class CVTKeyBoardEventsProtocol {
public:
    virtual ~CVTKeyBoardEventsProtocol() = default;
};

// The single-key shortcuts of the main window: a key monitor that sees every key press of the window before
// its widgets do. Which keys become which commands comes with the message list; until then no key is taken
// and every key reaches the window unchanged.
class CVTKeyBoardEvents {
public:
    // Stores the delegate and installs the monitor on the window; once.
    void start_monitoring(std::shared_ptr<CVTKeyBoardEventsProtocol> key_delegate, Gtk::Window& window);
    bool monitoring() const { return static_cast<bool>(key_monitor_); }
    // Whether the key was taken as a shortcut.
    bool handle_key_down(guint keyval, Gdk::ModifierType state);
    int keys_seen() const { return keys_seen_; }

private:
    std::shared_ptr<CVTKeyBoardEventsProtocol> key_delegatex_;
    Glib::RefPtr<Gtk::EventControllerKey> key_monitor_;
    int keys_seen_ = 0;
};

}  // namespace vantor
