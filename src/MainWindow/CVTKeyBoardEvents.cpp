#include "CVTKeyBoardEvents.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "MainWindow/Interface/ActionCommand.h"
#include "Platform/Web/EditingCaret.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {

CVTKeyBoardEvents::Commands action_manager_commands() {
    return {
        action_manager_command(),
        [](bool unread, CVTKeyBoardEvents::Threads threads) {
            CVTActionManager::shared().toggle_read(unread, std::move(threads));
        },
    };
}

// Widgets that take typed text: an entry's text, a text view, and a page whose caret is in a text field or an
// editable element. A page read (the reader) is no text field: its single keys still act.
bool takes_text(Gtk::Widget& widget) {
    GtkWidget* raw = widget.gobj();
    return GTK_IS_EDITABLE(raw) || GTK_IS_TEXT_VIEW(raw) || caret_in_editable(raw);
}

}  // namespace

CVTKeyBoardEvents::CVTKeyBoardEvents() : CVTKeyBoardEvents(action_manager_commands()) {}

CVTKeyBoardEvents::CVTKeyBoardEvents(Commands commands) : commands_(std::move(commands)) {}

void CVTKeyBoardEvents::start_monitoring(Gtk::Window& window, Gtk::Widget& content) {
    if (key_monitor_) return;
    window_ = &window;
    content_ = &content;
    key_monitor_ = Gtk::EventControllerKey::create();
    key_monitor_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    key_monitor_->signal_key_pressed().connect(
        [this](guint keyval, guint keycode, Gdk::ModifierType state) {
            auto* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(key_monitor_->gobj()));
            return handle_key_down(keyval, keycode, state, event ? int(gdk_key_event_get_layout(event)) : 0);
        },
        false);
    window.add_controller(key_monitor_);
}

bool CVTKeyBoardEvents::focus_allows_shortcuts() const {
    auto* focus = window_ ? window_->get_focus() : nullptr;
    if (!focus) return false;
    bool inside = false;
    for (auto* w = focus; w; w = w->get_parent()) {
        if (takes_text(*w)) return false;
        if (w == content_) inside = true;
    }
    return inside;
}

void CVTKeyBoardEvents::run(cvt_action_type type, bool with_threads) {
    if (!commands_.run_action) return;
    std::optional<Threads> threads;
    if (with_threads) threads = CVTAccountManager::shared()->my_selected_threads;
    commands_.run_action(type, std::move(threads));
}

bool CVTKeyBoardEvents::is_plain_key(guint keyval, guint keycode, Gdk::ModifierType state, int layout) {
    using M = Gdk::ModifierType;
    auto modifiers = state & (M::SHIFT_MASK | M::CONTROL_MASK | M::ALT_MASK | M::SUPER_MASK | M::META_MASK | M::HYPER_MASK);
    if (modifiers == M(0)) return true;
    if (modifiers != M::SHIFT_MASK) return false;
    // Shift is the key's own when the same key without it types another character that is not merely the
    // other case of a letter: Shift-3 typing "#" acts, Shift-E ("E"), Shift-Right and Shift-Space do not.
    auto display = Gdk::Display::get_default();
    if (!display || keycode == 0) return false;
    guint unshifted = 0;
    int group = 0, level = 0;
    GdkModifierType consumed{};
    auto rest = static_cast<GdkModifierType>(state & ~M::SHIFT_MASK);
    if (!gdk_display_translate_key(display->gobj(), keycode, rest, layout, &unshifted, &group, &level, &consumed)) return false;
    return unshifted != gdk_keyval_to_lower(keyval) && gdk_keyval_to_unicode(keyval) != 0;
}

bool CVTKeyBoardEvents::handle_key_down(guint keyval, guint keycode, Gdk::ModifierType state, int layout) {
    using T = cvt_action_type;
    // A key with any other modifier is a shortcut of its own (Control-R, Control-Alt-E, Shift-A): it goes on.
    if (!is_plain_key(keyval, keycode, state, layout)) return false;
    if (!focus_allows_shortcuts()) return false;

    switch (keyval) {
        case GDK_KEY_space: run(T::spacebar, false); return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_Right: run(T::archive, true); return true;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
        case GDK_KEY_Left: run(T::trash, true); return true;
        default: break;
    }
    gunichar character = g_unichar_tolower(gdk_keyval_to_unicode(keyval));
    switch (character) {
        case 'g': run(T::show_go_to_folder, false); return true;
        case '/': run(T::activate_search, false); return true;
        case 'l': run(T::show_label_folder_menu, false); return true;
        case 'v': run(T::show_move_folder_menu, false); return true;
        case 'c': run(T::compose, false); return true;
        case '#': run(T::trash, true); return true;
        case 'f': run(T::forward, true); return true;
        case 'j': run(T::next_message, false); return true;
        case 'k': run(T::prev_message, false); return true;
        case 'r': run(T::reply, true); return true;
        case 'a': run(T::reply_all, true); return true;
        case 's': {
            bool starred = CVTThreadUtility::threads_any_starred(current_selected_threads());
            run(starred ? T::mark_as_unstarred : T::mark_as_starred, true);
            return true;
        }
        case 'e': run(T::archive, true); return true;
        case 'i':
        case 'u':
            // Taken even when nothing changes.
            if (commands_.toggle_read) commands_.toggle_read(character == 'u', CVTAccountManager::shared()->my_selected_threads);
            return true;
        default: return false;
    }
}

}  // namespace vantor
