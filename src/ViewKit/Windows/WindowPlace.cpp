/*
 * Positions windows on an X11 screen, reads back where they are, reports their moves and works out
 * how much of the screen a window may take. place_window waits for the first map if it has to,
 * then place_now compares the window's origin with those of the other visible windows and moves it
 * through Xlib. The X11 calls need both the build macro and a run-time type check, because one GTK
 * build can serve X11 and Wayland alike. The size and monitor helpers rest on GDK's monitor list.
 */
#include "WindowPlace.h"

#include <algorithm>
#include <memory>
#include <vector>

// The X11 headers define short macros (None, Status, Bool): they come after every C++ header.
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace vantor {

namespace {

#ifdef GDK_WINDOWING_X11
struct X11Window {
    Display* display = nullptr;
    ::Window id = 0;
};

// Gives the Xlib handles only for a mapped window with an X11 surface, so callers get nothing
// before the first map. GDK owns the display; it must not be closed here.
std::optional<X11Window> x11_window_of(Gtk::Window& window) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface) || !gtk_widget_get_mapped(GTK_WIDGET(window.gobj()))) return std::nullopt;
    auto* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    return X11Window{display, gdk_x11_surface_get_xid(surface)};
}

// Owned by the signal connection. The window pointer holds no reference, so the watch must stop
// before the window goes.
struct MoveHandler {
    GtkWindow* window;
    std::function<void()> moved;
};

gboolean on_xevent(GdkX11Display*, gpointer event, gpointer data) {
    auto* handler = static_cast<MoveHandler*>(data);
    const auto* xevent = static_cast<const XEvent*>(event);
    if (xevent->type != ConfigureNotify) return FALSE;
    // The signal carries events for the whole display, so the event's window id has to match this
    // window's own.
    auto* surface = gtk_native_get_surface(GTK_NATIVE(handler->window));
    if (surface && GDK_IS_X11_SURFACE(surface) && gdk_x11_surface_get_xid(surface) == xevent->xconfigure.window)
        handler->moved();
    // FALSE lets GDK go on handling the event; TRUE would swallow it.
    return FALSE;
}
#endif

void place_now(Gtk::Window& window, std::optional<WindowOrigin> stored) {
#ifdef GDK_WINDOWING_X11
    auto self = x11_window_of(window);
    auto origin = x11_window_origin(window);
    if (!self || !origin) return;
    // A stored origin outside every monitor, as after a screen was unplugged, gives way to the
    // spot the window has now.
    auto at = stored && on_a_monitor(*stored) ? *stored : *origin;
    std::vector<WindowOrigin> taken;
    for (auto* other : Gtk::Window::list_toplevels()) {
        if (other == &window || !other->get_visible()) continue;
        if (auto spot = x11_window_origin(*other)) taken.push_back(*spot);
    }
    auto is_taken = [&](WindowOrigin spot) { return std::find(taken.begin(), taken.end(), spot) != taken.end(); };
    // Where every new window starts at one spot (no window manager), the step repeats past the windows
    // already moved there, a few times at most.
    for (int step = 0; step < 10 && is_taken(at); ++step) at = {at.first + window_cascade_x, at.second + window_cascade_y};
    if (at == *origin) return;
    XMoveWindow(self->display, self->id, at.first, at.second);
    // Xlib buffers requests, so the move is pushed out now.
    XFlush(self->display);
#else
    (void)window;
    (void)stored;
#endif
}

}  // namespace

std::optional<WindowOrigin> x11_window_origin(Gtk::Window& window) {
#ifdef GDK_WINDOWING_X11
    auto self = x11_window_of(window);
    if (!self) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    // A window manager may put the window inside a frame, which makes its own x and y relative to
    // that frame; translating its corner to the root gives screen coordinates.
    if (!XTranslateCoordinates(self->display, self->id, DefaultRootWindow(self->display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return WindowOrigin{x, y};
#else
    (void)window;
    return std::nullopt;
#endif
}

std::optional<Gdk::Rectangle> usable_screen_area() {
    auto display = Gdk::Display::get_default();
    auto monitors = display ? display->get_monitors() : nullptr;
    if (!monitors || monitors->get_n_items() == 0) return std::nullopt;
    auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0));
    if (!monitor) return std::nullopt;
    Gdk::Rectangle area;
    monitor->get_geometry(area);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor->gobj())) {
        GdkRectangle work{};
        gdk_x11_monitor_get_workarea(monitor->gobj(), &work);
        // An empty work area is ignored and the full monitor geometry stays.
        if (work.width > 0 && work.height > 0) area = Gdk::Rectangle(work.x, work.y, work.width, work.height);
    }
#endif
    return area;
}

std::pair<int, int> fit_to_screen(int width, int height) {
    auto area = usable_screen_area();
    if (!area) return {width, height};
    // Only shrinks: on a 1024 by 600 area, 1200 by 700 becomes 1024 by 560. The inner maximum
    // keeps the height positive on a tiny area.
    return {std::min(width, area->get_width()), std::min(height, std::max(1, area->get_height() - window_title_allowance))};
}

bool on_a_monitor(WindowOrigin point) {
    auto display = Gdk::Display::get_default();
    auto monitors = display ? display->get_monitors() : nullptr;
    for (guint i = 0; monitors && i < monitors->get_n_items(); ++i) {
        auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i));
        if (!monitor) continue;
        Gdk::Rectangle area;
        monitor->get_geometry(area);
        // The right and bottom edges are exclusive: a monitor at 0 with width 1920 holds x from 0
        // to 1919.
        if (point.first >= area.get_x() && point.first < area.get_x() + area.get_width() &&
            point.second >= area.get_y() && point.second < area.get_y() + area.get_height())
            return true;
    }
    return false;
}

void place_window(Gtk::Window& window, std::optional<WindowOrigin> stored) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
#ifdef GDK_WINDOWING_X11
    // An unrealized window has no surface yet and passes; x11_window_of checks it again after the
    // map.
    if (surface && !GDK_IS_X11_SURFACE(surface)) return;
#else
    (void)surface;
    (void)stored;
    return;
#endif
    if (window.get_mapped()) return place_now(window, stored);
    // Shared with its own handler, which needs the connection that exists only once connect has
    // returned.
    auto connection = std::make_shared<sigc::connection>();
    // Placed once, after the first map, when the window's origin is known.
    *connection = window.signal_map().connect([&window, stored, connection] {
        connection->disconnect();
        place_now(window, stored);
    });
}

void X11MoveWatch::start(Gtk::Window& window, std::function<void()> moved) {
    stop();
#ifdef GDK_WINDOWING_X11
    auto* display = gtk_widget_get_display(GTK_WIDGET(window.gobj()));
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    display_ = G_OBJECT(display);
    // The closure's destroy notify deletes the MoveHandler on disconnect, so stop has nothing to
    // free.
    handler_ = g_signal_connect_data(display, "xevent", G_CALLBACK(on_xevent),
                                     new MoveHandler{window.gobj(), std::move(moved)},
                                     [](gpointer data, GClosure*) { delete static_cast<MoveHandler*>(data); },
                                     GConnectFlags(0));
#else
    (void)window;
    (void)moved;
#endif
}

void X11MoveWatch::stop() {
    if (display_ && handler_) g_signal_handler_disconnect(display_, handler_);
    // Cleared so that a repeated stop, from start or the destructor, does nothing.
    display_ = nullptr;
    handler_ = 0;
}

}  // namespace vantor
