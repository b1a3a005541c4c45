#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Vocabulary/CVTActionType.h"
#include "MainWindow/Interface/ActionCommand.h"

namespace vantor {

class CVTThread;

// The single-key shortcuts of the main window: a key monitor that sees every key press of the window before
// its widgets do and turns plain keys into commands while the focus is inside the main content and not in
// something that takes text. A key it acts on is taken; every other key reaches the window unchanged.
class CVTKeyBoardEvents {
public:
    using Threads = std::vector<std::shared_ptr<CVTThread>>;
    // Where the commands go: the action manager unless replaced (tests).
    struct Commands {
        ActionCommand run_action;
        std::function<void(bool unread, Threads)> toggle_read;
    };

    CVTKeyBoardEvents();
    explicit CVTKeyBoardEvents(Commands commands);

    // Installs the monitor on the window, once; keys act only while the focus is inside `content`.
    void start_monitoring(Gtk::Window& window, Gtk::Widget& content);
    bool monitoring() const { return static_cast<bool>(key_monitor_); }
    // Whether the key was taken as a shortcut. `keycode` is the key's hardware code: it tells whether Shift
    // was needed to type the key's character.
    bool handle_key_down(guint keyval, guint keycode, Gdk::ModifierType state, int layout = 0);
    // Whether a key with these modifiers is a plain key: none held (Caps Lock aside), or Shift alone where the
    // keyboard needs it to type the character ("#" on many layouts).
    static bool is_plain_key(guint keyval, guint keycode, Gdk::ModifierType state, int layout);

private:
    bool focus_allows_shortcuts() const;
    void run(cvt_action_type type, bool with_threads);

    Commands commands_;
    Glib::RefPtr<Gtk::EventControllerKey> key_monitor_;
    Gtk::Window* window_ = nullptr;
    Gtk::Widget* content_ = nullptr;
};

}  // namespace vantor
