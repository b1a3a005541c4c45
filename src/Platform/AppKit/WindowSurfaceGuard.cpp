#include "WindowSurfaceGuard.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace vantor {

namespace {

guint compute_size_signal = 0;

// The surface is on its way out: it keeps the size it has.
void keep_size(GdkToplevel* toplevel, GdkToplevelSize* size, gpointer) {
    auto* surface = GDK_SURFACE(toplevel);
    gdk_toplevel_size_set_size(size, std::max(1, gdk_surface_get_width(surface)), std::max(1, gdk_surface_get_height(surface)));
}

// Runs before the window's own unrealize, while its surface is still set.
gboolean window_unrealizing(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* object = g_value_get_object(&values[0]);
    if (!GTK_IS_WINDOW(object)) return TRUE;
    auto* surface = gtk_native_get_surface(GTK_NATIVE(object));
    if (!surface) return TRUE;
    auto match = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
    if (g_signal_handlers_disconnect_matched(surface, match, compute_size_signal, 0, nullptr, nullptr, object) > 0) {
        g_signal_connect(surface, "compute-size", G_CALLBACK(keep_size), nullptr);
    }
    return TRUE;  // the hook stays for the next window
}

}  // namespace

void guard_window_surfaces() {
    static const bool installed = [] {
        // The signals exist once their types are set up, which needs no display.
        g_type_class_ref(GTK_TYPE_WIDGET);
        g_type_default_interface_ref(GDK_TYPE_TOPLEVEL);
        compute_size_signal = g_signal_lookup("compute-size", GDK_TYPE_TOPLEVEL);
        g_signal_add_emission_hook(g_signal_lookup("unrealize", GTK_TYPE_WIDGET), 0, window_unrealizing, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace vantor
