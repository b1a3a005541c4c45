/*
 * Connects the settings object to the alerts. A damaged file is reported once, during the call;
 * save failures arrive later as notifications from that settings object, and each handler run
 * decides whether to show an alert.
 */
#include "PreferenceFileAlerts.h"

#include <memory>
#include <string>
#include <variant>

#include "Core/Singletons/CVTPreferenceData.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

void watch_preference_file(CVTPreferenceData& preferences) {
    if (auto aside = preferences.kept_aside()) {
        show_alert(_("Your Settings Could Not Be Read"),
                   format_text("The settings file was damaged. It was kept as \u201c%s\u201d in %s, and the default settings "
                               "are used.",
                               {aside->filename().string(), aside->parent_path().string()}),
                   {_("OK")}, nullptr, nullptr);
    }
    // Shared because it outlives this call: the observer sets it and the alert's answer clears it,
    // after which the next failure is shown again.
    auto alert_open = std::make_shared<bool>(false);
    NotificationCenter::default_center().add_observer(
        CVTPreferenceData::save_failed,
        [alert_open](const Notification& note) {
            if (*alert_open) return;
            *alert_open = true;
            // Stays in use when the notification has no "error" entry or holds something other
            // than a string there.
            std::string reason = _("the file could not be written");
            if (auto it = note.user_info.find("error"); it != note.user_info.end())
                if (auto* text = std::get_if<std::string>(&it->second)) reason = *text;
            show_alert(_("Your Settings Could Not Be Saved"),
                       format_text("Your last change applies until you quit, but it will be lost at the next start: %s.", reason),
                       {_("OK")}, nullptr, [alert_open](int) { *alert_open = false; });
        },
        &preferences, true);
}

}  // namespace vantor
