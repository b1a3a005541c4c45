#include "SystemSignals.h"

#include <gio/gio.h>

namespace vantor {

namespace {
PowerEvents::Handler* g_handler = nullptr;

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
               gpointer) {
    if (!g_handler || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    if (g_strcmp0(signal, "PrepareForSleep") == 0) {
        (*g_handler)(starting ? PowerEvents::Event::will_sleep : PowerEvents::Event::did_wake);
    } else if (g_strcmp0(signal, "PrepareForShutdown") == 0 && starting) {
        (*g_handler)(PowerEvents::Event::will_power_off);
    }
}
}  // namespace

bool PowerEvents::start(Handler handler) {
    if (g_handler) return true;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!bus) return false;
    g_handler = new Handler(std::move(handler));
    // Signals are delivered in the thread-default main context of this call: the main queue.
    for (const char* name : {"PrepareForSleep", "PrepareForShutdown"}) {
        g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", name,
                                           "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                           nullptr, nullptr);
    }
    return true;  // the connection stays for the life of the process
}

}  // namespace vantor
