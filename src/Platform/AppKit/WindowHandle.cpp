#include "WindowHandle.h"

#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>

#include <cstdio>

namespace vantor {

namespace {
using Done = std::function<void(std::string)>;
constexpr const char* exported_key = "vantor-exported-handle";

void wayland_exported(GdkToplevel* toplevel, const char* handle, gpointer data) {
    std::string text = handle ? std::string("wayland:") + handle : std::string();
    // GTK 4.8 exports a surface once: later asks reuse the handle while the surface lives.
    if (handle) g_object_set_data_full(G_OBJECT(toplevel), exported_key, g_strdup(text.c_str()), g_free);
    (*static_cast<Done*>(data))(text);
}

void delete_done(gpointer data) { delete static_cast<Done*>(data); }
}  // namespace

void export_window_handle(Gtk::Window* window, std::function<void(std::string)> done) {
    GdkSurface* surface = window ? gtk_native_get_surface(GTK_NATIVE(window->gobj())) : nullptr;
    if (!surface) return done({});
    if (GDK_IS_X11_SURFACE(surface)) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "x11:%lx", static_cast<unsigned long>(gdk_x11_surface_get_xid(surface)));
        return done(handle);
    }
    if (GDK_IS_WAYLAND_TOPLEVEL(surface)) {
        if (auto* exported = static_cast<const char*>(g_object_get_data(G_OBJECT(surface), exported_key)))
            return done(exported);
        auto* held = new Done(std::move(done));
        if (gdk_wayland_toplevel_export_handle(GDK_TOPLEVEL(surface), wayland_exported, held, delete_done)) return;
        // Refused: the destroy function was not taken, so the call is ours to make and free.
        Done refused = std::move(*held);
        delete held;
        return refused({});
    }
    done({});
}

}  // namespace vantor
