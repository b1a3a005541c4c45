/*
 * Broadcasts the new-mail mark on the application's D-Bus connection. A failed send is only
 * logged, so the caller does not learn of it.
 */
#include "LauncherEntry.h"

#include <gio/gio.h>

#include <string>

#include "Core/Singletons/Log.h"

namespace vantor {

void send_launcher_entry_mark(bool marked) {
    GApplication* app = g_application_get_default();
    if (!app) return;
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    const char* id = g_application_get_application_id(app);
    const char* path = g_application_get_dbus_object_path(app);
    if (!bus || !id || !path) return;
    std::string uri = std::string("application://") + id + ".desktop";
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // The variant types are part of the signal: a 64-bit count and a boolean visibility.
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(marked ? 1 : 0));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(marked));
    g_autoptr(GError) error = nullptr;
    // The null destination makes it a broadcast. g_variant_new consumes the builder, and the emit
    // call takes the floating result, so neither is freed here.
    if (!g_dbus_connection_emit_signal(bus, nullptr, path, "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", uri.c_str(), &properties), &error)) {
        log_warn(std::string("launcher_entry_update ") + error->message);
    }
}

}  // namespace vantor
