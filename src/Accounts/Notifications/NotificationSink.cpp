/*
 * Picks the sink and implements the desktop one. The installed sink is looked up on each call to
 * shared, so callers should ask again rather than keep the pointer. Delivery packs the user info
 * and id into the click target, which did_activate_notification later reads.
 */
#include "NotificationSink.h"

#include <gio/gio.h>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

std::shared_ptr<NotificationSink> NotificationSink::shared() {
    if (auto sink = Services::current().hooks<NotificationSinkHooks>().object.load()) return sink;
    return shared_object_ptr<GioNotificationSink>();
}

void GioNotificationSink::deliver(const DesktopNotification& notification) {
    GApplication* app = g_application_get_default();
    if (!app) {
        log_warn("notification_without_application");
        return;
    }
    g_autoptr(GNotification) note = g_notification_new(notification.title.c_str());
    g_notification_set_body(note, notification.body.c_str());
    if (!notification.icon.empty()) {
        g_autoptr(GIcon) icon = g_icon_new_for_string(notification.icon.c_str(), nullptr);
        // Text that does not parse as an icon gives null, and the notification goes out without a
        // picture.
        if (icon) g_notification_set_icon(note, icon);
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [key, value] : notification.user_info) {
        g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
    }
    g_variant_builder_add(&builder, "{ss}", "id", notification.id.c_str());
    // The "app." prefix addresses the application's own action map, where the action is registered
    // without it.
    std::string action = std::string("app.") + action_name;
    g_notification_set_default_action_and_target_value(note, action.c_str(), g_variant_builder_end(&builder));
    // Sent under the same id that withdraw takes.
    g_application_send_notification(app, notification.id.c_str(), note);
}

void GioNotificationSink::withdraw(const std::string& id) {
    if (GApplication* app = g_application_get_default()) g_application_withdraw_notification(app, id.c_str());
}

}  // namespace vantor
