#include "NotificationSink.h"

#include <gio/gio.h>

#include <mutex>

#include "Core/Singletons/Log.h"

namespace vantor {

namespace {
std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<NotificationSink>& sink_slot() {
    static std::shared_ptr<NotificationSink> slot;
    return slot;
}
}  // namespace

std::shared_ptr<NotificationSink> NotificationSink::shared() {
    std::lock_guard lock(sink_mutex());
    if (!sink_slot()) sink_slot() = std::make_shared<GioNotificationSink>();
    return sink_slot();
}

void NotificationSink::set_shared(std::shared_ptr<NotificationSink> sink) {
    std::lock_guard lock(sink_mutex());
    sink_slot() = std::move(sink);
}

void GioNotificationSink::deliver(const DesktopNotification& notification) {
    GApplication* app = g_application_get_default();
    if (!app) {
        log_warn("notification_without_application");
        return;
    }
    GNotification* note = g_notification_new(notification.title.c_str());
    g_notification_set_body(note, notification.body.c_str());
    if (!notification.icon.empty()) {
        if (GIcon* icon = g_icon_new_for_string(notification.icon.c_str(), nullptr)) {
            g_notification_set_icon(note, icon);
            g_object_unref(icon);
        }
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [key, value] : notification.user_info) {
        g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
    }
    g_variant_builder_add(&builder, "{ss}", "id", notification.id.c_str());
    std::string action = std::string("app.") + action_name;
    g_notification_set_default_action_and_target_value(note, action.c_str(), g_variant_builder_end(&builder));
    g_application_send_notification(app, notification.id.c_str(), note);
    g_object_unref(note);
}

void GioNotificationSink::withdraw(const std::string& id) {
    if (GApplication* app = g_application_get_default()) g_application_withdraw_notification(app, id.c_str());
}

}  // namespace vantor
