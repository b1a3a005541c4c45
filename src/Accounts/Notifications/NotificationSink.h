#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Services.h"

namespace vantor {

// One desktop notification as it is handed to the desktop: plain values only.
struct DesktopNotification {
    std::string id;
    std::string title;
    std::string body;
    // The picture shown with it: an icon name of the theme or a file path; empty for none.
    std::string icon;
    // The sound theme's name of the sound that goes with it; empty for a silent one. GNotification has no
    // field for it, so the desktop sink leaves the sound to the notification server.
    std::string sound;
    // What a click hands back ("message", or "mail" and "tid").
    std::map<std::string, std::string> user_info;
};

// Where notifications go: the desktop's notification service through the default GApplication, unless the
// current services hold another sink (a test's recording one).
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void deliver(const DesktopNotification& notification) = 0;
    virtual void withdraw(const std::string& id) = 0;

    static std::shared_ptr<NotificationSink> shared();
};

// The sink installed in the services; empty: the desktop's.
struct NotificationSinkHooks : InstalledObject<NotificationSink> {
    static constexpr std::string_view group_name = "notifications";
};

// GNotification through g_application_get_default(); the click activates "app.show-message" with the user
// info as an a{ss} dictionary (the notification's id under "id").
class GioNotificationSink : public NotificationSink {
public:
    static constexpr const char* action_name = "show-message";
    void deliver(const DesktopNotification& notification) override;
    void withdraw(const std::string& id) override;
};

}  // namespace vantor
