// X11 headers define macros that clash with C++ libraries: they stay in this file.
#include "RealInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>
#include <X11/keysym.h>

#include <utility>
#include <vector>

namespace vantor::test {

// Opens an X connection of its own, apart from GTK's, and works out where the widget lies on the
// screen. The widget must already be in a window with an X11 surface. The origin is computed once,
// so a window moved later needs a new object.
RealInput::RealInput(GtkWidget* widget) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    display_ = display;
    GtkNative* native = gtk_widget_get_native(widget);
    Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
    window_ = xid;
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &rx, &ry, &child);
    double wx = 0, wy = 0, nx = 0, ny = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), 0, 0, &wx, &wy);
    gtk_native_get_surface_transform(native, &nx, &ny);
    // Adds three offsets: window on screen, GTK content within its surface, widget within that
    // content. With rx 100, nx 12 and wx 30, the origin is 142.
    origin_x_ = rx + int(nx + wx);
    origin_y_ = ry + int(ny + wy);
}

RealInput::~RealInput() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// Needs an open display, so check available() first. Fractions are cut off: 10.9 moves to pixel
// 10.
void RealInput::move(double x, double y) {
    auto* display = static_cast<Display*>(display_);
    XTestFakeMotionEvent(display, -1, origin_x_ + int(x), origin_y_ + int(y), 0);
    // Xlib buffers requests; without the flush the event could stay in this process.
    XFlush(display);
}

void RealInput::focus_window() {
    auto* display = static_cast<Display*>(display_);
    if (!display || !window_) return;
    XSetInputFocus(display, Window(window_), RevertToParent, CurrentTime);
    XFlush(display);
}

void RealInput::button(unsigned number, bool down) {
    auto* display = static_cast<Display*>(display_);
    XTestFakeButtonEvent(display, number, down, 0);
    XFlush(display);
}

}  // namespace vantor::test

namespace vantor::test {

void RealInput::key(unsigned long keysym) { key(keysym, 0); }

void RealInput::key(unsigned long keysym, unsigned modifiers) { fake_key(display_, keysym, modifiers); }

// Modifiers go down first and come up last, in reverse order. Control and Shift with A gives
// Control down, Shift down, A down, A up, Shift up, Control up. Other bits of the mask are
// ignored.
void fake_key(void* x_display, unsigned long keysym, unsigned modifiers) {
    auto* display = static_cast<Display*>(x_display);
    std::vector<KeyCode> held;
    for (auto [mask, modifier] : {std::pair{unsigned(GDK_CONTROL_MASK), XK_Control_L}, std::pair{unsigned(GDK_ALT_MASK), XK_Alt_L},
                                  std::pair{unsigned(GDK_SHIFT_MASK), XK_Shift_L}}) {
        if (modifiers & mask) held.push_back(XKeysymToKeycode(display, modifier));
    }
    for (auto code : held) XTestFakeKeyEvent(display, code, True, 0);
    // A keycode names a physical key, not a character: XK_A and XK_a press the same key, and a
    // capital needs Shift in the mask.
    KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display, *it, False, 0);
    XFlush(display);
}

}  // namespace vantor::test
