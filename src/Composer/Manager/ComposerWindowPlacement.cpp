#include "ComposerWindowPlacement.h"

#include <algorithm>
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

std::optional<X11Window> x11_window_of(Gtk::Window& window) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!surface || !GDK_IS_X11_SURFACE(surface) || !gtk_widget_get_mapped(GTK_WIDGET(window.gobj()))) return std::nullopt;
    auto* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    return X11Window{display, gdk_x11_surface_get_xid(surface)};
}
#endif

void offset_now(Gtk::Window& window) {
#ifdef GDK_WINDOWING_X11
    auto self = x11_window_of(window);
    auto origin = x11_window_origin(window);
    if (!self || !origin) return;
    std::vector<std::pair<int, int>> taken;
    for (auto* other : Gtk::Window::list_toplevels()) {
        if (other == &window || !other->get_visible()) continue;
        if (auto at = x11_window_origin(*other)) taken.push_back(*at);
    }
    auto is_taken = [&](std::pair<int, int> at) { return std::find(taken.begin(), taken.end(), at) != taken.end(); };
    // Where every new window starts at one spot (no window manager), the step repeats past the windows
    // already moved there, a few times at most.
    auto at = *origin;
    for (int step = 0; step < 10 && is_taken(at); ++step)
        at = {at.first + composer_twin_offset_x, at.second + composer_twin_offset_y};
    if (at == *origin) return;
    XMoveWindow(self->display, self->id, at.first, at.second);
    XFlush(self->display);
#else
    (void)window;
#endif
}

}  // namespace

std::optional<std::pair<int, int>> x11_window_origin(Gtk::Window& window) {
#ifdef GDK_WINDOWING_X11
    auto self = x11_window_of(window);
    if (!self) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(self->display, self->id, DefaultRootWindow(self->display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return std::pair{x, y};
#else
    (void)window;
    return std::nullopt;
#endif
}

void offset_from_twin_window(Gtk::Window& window) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
#ifdef GDK_WINDOWING_X11
    if (surface && !GDK_IS_X11_SURFACE(surface)) return;
#else
    (void)surface;
    return;
#endif
    auto placed = std::make_shared<bool>(false);
    auto connection = std::make_shared<sigc::connection>();
    // Placed once, after the first map, when the window's origin is known.
    *connection = window.signal_map().connect([&window, placed, connection] {
        if (*placed) return;
        *placed = true;
        connection->disconnect();
        offset_now(window);
    });
    if (window.get_mapped()) {
        *placed = true;
        connection->disconnect();
        offset_now(window);
    }
}

}  // namespace vantor
