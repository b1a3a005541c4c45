#pragma once
#include <gdk/gdk.h>

#include <cstdint>

#include "Platform/Layers/Geometry.h"

namespace Gtk {
class Widget;
}

namespace vantor {

// One input event as the layer routing sees it, translated from GTK's events.
// Where the desktop differs from the platform the views were designed for:
// - keys are GDK key values (GDK_KEY_Up/Down, GDK_KEY_j/k, GDK_KEY_Home/End/Page_Up/Page_Down), not key codes;
// - Control plays the part of Command in shortcuts and multiple selection (command());
// - GTK 4.8 has no trackpad touch routing: the touch hooks are never called; smooth scroll deltas
//   (precise_scroll) carry the trackpad's gestures; a touchscreen's first finger arrives as the primary
//   button (mouse down, dragged, up), so taps click and drags drag;
// - the dark appearance is GtkSettings' dark preference as the dark-mode tracker reports it.
// Locations are in the coordinates of the controller's root view (points, y downwards), which is where
// the layer tree's root lies, so no flip is needed between the event and the tree.
struct InputEvent {
    enum class Type {
        mouse_down, mouse_up, mouse_dragged, right_mouse_down, right_mouse_up, mouse_moved, mouse_entered,
        mouse_exited, scroll_wheel, key_down, key_up, flags_changed,
    };
    Type type = Type::mouse_moved;
    layers::Point location;
    unsigned button = 1;
    int click_count = 1;
    // GDK's modifier mask; Control plays the part of the platform's Command key.
    GdkModifierType modifiers = GdkModifierType(0);
    unsigned keyval = 0;  // GDK key value (GDK_KEY_Up, GDK_KEY_j, GDK_KEY_Home...)
    double scroll_dx = 0, scroll_dy = 0;
    bool precise_scroll = false;  // touchpad-style smooth deltas
    // A scroll gesture's phases, as the platform numbers them (none 0, began 1, changed 4, ended 8). A touchpad
    // gesture runs began, changed..., ended; a classic wheel has none. GTK 4.8 delivers no momentum events.
    enum ScrollPhase : int { phase_none = 0, phase_began = 1, phase_changed = 4, phase_ended = 8 };
    int scroll_phase = phase_none;
    int momentum_phase = phase_none;
    bool scroll_in_pixels = false;    // deltas in surface pixels (touchpad) rather than wheel steps
    bool direction_inverted = false;  // natural scrolling (GTK 4.8 does not tell: always false)
    uint32_t time = 0;            // milliseconds, from GDK
    double pressure = 1;
    // The GDK event it came from, when there is one (not kept past the call).
    GdkEvent* gdk_event = nullptr;

    bool command() const { return modifiers & GDK_CONTROL_MASK; }
    bool shift() const { return modifiers & GDK_SHIFT_MASK; }
    bool option() const { return modifiers & GDK_ALT_MASK; }
};

// What every layer hook receives: the controller's root view and the event. Not to be kept after the call.
struct LUMEvent {
    Gtk::Widget* view = nullptr;
    const InputEvent& ns_event;
};

}  // namespace vantor
