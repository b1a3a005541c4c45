/*
 * Turns the login manager's two "prepare" signals into power events for one handler. The first
 * start that finds the system bus subscribes to both signals, and on_signal translates each one
 * and calls the handler. The subscriptions share the handler and are ended by PowerSubscription's
 * destructor.
 */
#include "SystemSignals.h"

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "Platform/Foundation/CResource.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace {
using SharedHandler = std::shared_ptr<PowerEvents::Handler>;

// Both signals carry one boolean, true before the event and false after it. PrepareForSleep with
// false therefore means did_wake, while PrepareForShutdown with false reports nothing.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
               gpointer data) {
    auto& handler = **static_cast<SharedHandler*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    if (g_strcmp0(signal, "PrepareForSleep") == 0) {
        handler(starting ? PowerEvents::Event::will_sleep : PowerEvents::Event::did_wake);
    } else if (g_strcmp0(signal, "PrepareForShutdown") == 0 && starting) {
        handler(PowerEvents::Event::will_power_off);
    }
}

void free_handler(gpointer data) { delete static_cast<SharedHandler*>(data); }

// The services' subscription to the login manager, ended when they go.
struct PowerSubscription {
    CResource<GDBusConnection, g_object_unref> bus;
    std::vector<guint> ids;
    // Runs before the bus member is released, so the connection is still held here.
    ~PowerSubscription() {
        for (guint id : ids) g_dbus_connection_signal_unsubscribe(bus.get(), id);
    }
};
}  // namespace

bool PowerEvents::start(Handler handler) {
    auto& subscription = shared_object<PowerSubscription>();
    // Once a bus is held, a further call keeps the first handler and drops the new one; after a
    // failure the next call tries again.
    if (subscription.bus) return true;
    subscription.bus.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    if (!subscription.bus) return false;
    auto shared = std::make_shared<Handler>(std::move(handler));
    // Signals are delivered in the thread-default main context of this call: the main queue.
    for (const char* name : {"PrepareForSleep", "PrepareForShutdown"}) {
        subscription.ids.push_back(g_dbus_connection_signal_subscribe(
            subscription.bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager", name,
            "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, new SharedHandler(shared),
            free_handler));
    }
    return true;
}

}  // namespace vantor
