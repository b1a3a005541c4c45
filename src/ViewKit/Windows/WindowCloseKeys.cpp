/*
 * Adds a key handler to a window that calls `close` on Control+W and, if asked, on Escape, unless
 * something inside the window needs the key.
 */
#include "WindowCloseKeys.h"

namespace vantor {

void add_window_close_keys(Gtk::Window& window, close_keys keys, std::function<void()> close) {
    auto controller = Gtk::EventControllerKey::create();
    // Capture lets the window see the key before the focused widget can consume it.
    controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    controller->signal_key_pressed().connect(
        [&window, keys, close = std::move(close)](guint keyval, guint, Gdk::ModifierType state) {
            // Lock keys are masked out, so Control+W works with Caps Lock on, while
            // Control+Shift+W does not match.
            const auto held = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK |
                                       Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
            const bool escape = keys == close_keys::control_w_and_escape && keyval == GDK_KEY_Escape &&
                                held == Gdk::ModifierType{};
            const bool control_w = (keyval == GDK_KEY_w || keyval == GDK_KEY_W) && held == Gdk::ModifierType::CONTROL_MASK;
            if (!escape && !control_w) return false;
            auto* focus = window.get_focus();
            // With the focus in a popover, the key is left to the popover.
            if (focus && focus->get_ancestor(GTK_TYPE_POPOVER)) return false;
            const GType web_view = g_type_from_name("WebKitWebView");  // 0 until a web view was made
            // A focused web view keeps Escape for its page; Control+W still closes.
            if (escape && focus && web_view && g_type_is_a(G_OBJECT_TYPE(focus->gobj()), web_view)) return false;
            close();
            return true;
        },
        false);
    window.add_controller(controller);
}

}  // namespace vantor
