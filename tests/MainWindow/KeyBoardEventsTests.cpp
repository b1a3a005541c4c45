// The single-key shortcuts over a table of keys, modifiers and focus places: which keys become which
// commands and which go on to the window.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/CVTKeyBoardEvents.h"
#include "Platform/Foundation/MainQueue.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// The controllers on the window that see keys before its widgets do.
std::vector<GtkEventController*> capture_key_controllers(Gtk::Window& window) {
    std::vector<GtkEventController*> out;
    // The observed model comes back with a reference owned here, released after the loop. It lists
    // whatever controllers the window holds at this moment, so a later call can give a longer
    // result.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window.gobj()));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        // Each item arrives with its own reference, which is dropped at the end of the pass. The
        // pointers collected in out are therefore borrowed and stay valid only while the window
        // keeps its controllers.
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        // The capture phase runs from the window down to the focused widget, so a controller in it
        // can take a key before a button or entry reacts.
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
            gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
            out.push_back(controller);
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return out;
}

// The hardware code of the key that types a keyval on the display's keyboard (the X server's US layout).
guint keycode_of(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    guint code = 0;
    // Only the first mapping counts, and its group and level are ignored: e and E give the same
    // code. A keyval that no key types yields 0.
    if (gdk_display_map_keyval(gdk_display_get_default(), keyval, &keys, &count) && count > 0) code = keys[0].keycode;
    g_free(keys);
    return code;
}

TEST(KeyBoardEvents, PlainKeysInTheMainContentBecomeCommands) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    // The account manager is shared, so a selection left by another test is cleared. The expected
    // " selected" suffix then tells only that a thread list was passed, not that it holds any
    // threads.
    CVTAccountManager::shared()->my_selected_threads.clear();
    std::vector<std::string> commands;
    // Both callbacks write into commands by reference, so it is declared first and outlives
    // events.
    CVTKeyBoardEvents events(CVTKeyBoardEvents::Commands{
        [&](cvt_action_type type, std::optional<CVTKeyBoardEvents::Threads> threads) {
            commands.push_back(std::string(case_name(type)) + (threads ? " selected" : ""));
        },
        [&](bool unread, CVTKeyBoardEvents::Threads) { commands.push_back(unread ? "toggle unread" : "toggle read"); },
    });
    Gtk::Window window;
    Gtk::Box outer{Gtk::Orientation::VERTICAL}, content{Gtk::Orientation::VERTICAL};
    Gtk::Button list{"list"}, outside{"outside"};
    Gtk::Entry entry;
    // The list and entry sit inside content, the view handed to start_monitoring, while the
    // outside button is its sibling. This lets the table tell focus in the main content from focus
    // elsewhere in the same window.
    content.append(list);
    content.append(entry);
    outer.append(content);
    outer.append(outside);
    window.set_child(outer);
    window.present();
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped(); }, 60s));
    // The window may already have capture key controllers of its own, so the new one is found by
    // comparing the sets before and after.
    auto before = capture_key_controllers(window);
    events.start_monitoring(window, content);
    events.start_monitoring(window, content);  // a second start installs nothing more
    auto after = capture_key_controllers(window);
    // Exactly one more, despite two starts, also means the search below can find only one
    // candidate.
    ASSERT_EQ(after.size(), before.size() + 1);
    GtkEventController* monitor = nullptr;
    for (auto* controller : after) {
        if (std::find(before.begin(), before.end(), controller) == before.end()) monitor = controller;
    }
    ASSERT_TRUE(monitor);

    enum class At { list, entry, outside, nowhere };
    using M = GdkModifierType;
    struct Case {
        At focus;
        guint keyval;
        M state;
        std::string command;  // empty: the key goes on
    };
    const M none = M(0), shift = GDK_SHIFT_MASK, control = GDK_CONTROL_MASK, alt = GDK_ALT_MASK, super = GDK_SUPER_MASK;
    // Rows do not depend on each other: focus is set and commands emptied for each. Names without
    // " selected" come from calls with no thread list, and the two toggles from the second
    // callback.
    const Case cases[] = {
        {At::list, GDK_KEY_e, none, "archive selected"},
        {At::list, GDK_KEY_E, GDK_LOCK_MASK, "archive selected"},  // Caps Lock: E acts as e
        {At::list, GDK_KEY_E, shift, ""},
        {At::list, GDK_KEY_r, control, ""},
        {At::list, GDK_KEY_r, super, ""},
        {At::list, GDK_KEY_r, alt, ""},
        // Two modifiers make a shortcut of their own, never the plain key's command.
        {At::list, GDK_KEY_R, M(GDK_SHIFT_MASK | GDK_ALT_MASK), ""},
        {At::list, GDK_KEY_e, M(GDK_CONTROL_MASK | GDK_ALT_MASK), ""},
        {At::list, GDK_KEY_r, M(GDK_CONTROL_MASK | GDK_ALT_MASK), ""},
        // Shift counts only where the keyboard needs it for the character: "#" is Shift-3 here.
        {At::list, GDK_KEY_numbersign, shift, "trash selected"},
        {At::list, GDK_KEY_numbersign, M(GDK_SHIFT_MASK | GDK_CONTROL_MASK), ""},
        {At::list, GDK_KEY_numbersign, none, "trash selected"},
        {At::list, GDK_KEY_Right, shift, ""},
        {At::list, GDK_KEY_space, shift, ""},
        {At::list, GDK_KEY_Right, none, "archive selected"},
        {At::list, GDK_KEY_Left, none, "trash selected"},
        {At::list, GDK_KEY_Delete, none, "trash selected"},
        {At::list, GDK_KEY_Return, none, "archive selected"},
        {At::list, GDK_KEY_space, none, "spacebar"},
        {At::list, GDK_KEY_g, none, "show_go_to_folder"},
        {At::list, GDK_KEY_slash, none, "activate_search"},
        {At::list, GDK_KEY_l, none, "show_label_folder_menu"},
        {At::list, GDK_KEY_v, none, "show_move_folder_menu"},
        {At::list, GDK_KEY_c, none, "compose"},
        {At::list, GDK_KEY_f, none, "forward selected"},
        {At::list, GDK_KEY_j, none, "next_message"},
        {At::list, GDK_KEY_k, none, "prev_message"},
        {At::list, GDK_KEY_a, none, "reply_all selected"},
        {At::list, GDK_KEY_s, none, "mark_as_starred selected"},  // nothing starred among the selection
        {At::list, GDK_KEY_i, none, "toggle read"},
        {At::list, GDK_KEY_u, none, "toggle unread"},
        {At::list, GDK_KEY_x, none, ""},
        {At::entry, GDK_KEY_e, none, ""},
        {At::outside, GDK_KEY_e, none, ""},
        {At::nowhere, GDK_KEY_j, none, ""},
    };
    for (const auto& c : cases) {
        switch (c.focus) {
            case At::list: list.grab_focus(); break;
            case At::entry: entry.grab_focus(); break;
            case At::outside: outside.grab_focus(); break;
            case At::nowhere: window.unset_focus(); break;
        }
        // Checks only whether some widget has the focus, not which: an entry hands it to its inner
        // text widget, so comparing with the entry itself would fail.
        ASSERT_EQ(c.focus == At::nowhere, window.get_focus() == nullptr);
        commands.clear();
        gboolean taken = FALSE;
        // Emitting the signal on the controller calls its handler synchronously, with no real key
        // press. The handler's return value lands in taken, where TRUE means the key stops here.
        g_signal_emit_by_name(monitor, "key-pressed", c.keyval, keycode_of(c.keyval), c.state, &taken);
        EXPECT_EQ(bool(taken), !c.command.empty()) << gdk_keyval_name(c.keyval) << " state " << c.state;
        // Comparing the whole vector also catches a command run twice. Shift with Right, for
        // example, must leave it empty and taken false, while plain Right gives exactly one
        // "archive selected".
        EXPECT_EQ(commands, c.command.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.command})
            << gdk_keyval_name(c.keyval) << " state " << c.state;
    }
    // The child widgets are declared after the window and so are destroyed before it; detaching
    // outer first keeps the window from still holding them.
    window.unset_child();
}

}  // namespace
