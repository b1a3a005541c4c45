/*
 * Turns a stored message into a desktop notification, keeps the new-mail mark and handles the
 * click. new_message_notice copies plain strings out of the message, so post_new_message no longer
 * needs the record when it delivers and sets the mark on the main queue. A click returns through
 * the action that install_notification_action registers: its handler rebuilds the user info for
 * did_activate_notification, which opens the message through the hooks and withdraws the
 * notification. Mark, icon, badge handler and counter live in one shared state.
 */
#include "CVTNotificationCenterUtility.h"

#include <gio/gio.h>

#include <atomic>

#include "Accounts/Services/CVTAccountsHooks.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Core/Utilities/AsciiText.h"
#include "LauncherEntry.h"
#include "NotificationSink.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Platform/Foundation/SharedObjects.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
// What the notifications show beside their text, kept by the services; main thread only but for the counter.
struct NotificationState {
    // No value means no mark; whether a mark counts as set depends on has_value, not on the text.
    std::optional<std::string> badge;
    std::string icon;
    std::function<void(const std::optional<std::string>&)> badge_handler;
    std::atomic<unsigned long long> counter{0};
};
NotificationState& notification_state() { return shared_object<NotificationState>(); }

// Main thread only. The docks are signalled only when the mark appears or goes: a second "." in a
// row sends no launcher signal, yet the handler is still called with it.
void set_badge(std::optional<std::string> label) {
    auto& state = notification_state();
    bool changed = state.badge.has_value() != label.has_value();
    state.badge = std::move(label);
    if (changed) send_launcher_entry_mark(state.badge.has_value());
    if (state.badge_handler) state.badge_handler(state.badge);
}

void on_show_message(GSimpleAction*, GVariant* parameter, gpointer) {
    // The check must come before the loop, because reading "{&s&s}" entries from a variant of
    // another type is invalid.
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE("a{ss}"))) return;
    std::map<std::string, std::string> user_info;
    GVariantIter iter;
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    // "&s" lends pointers into the parameter instead of copying, so nothing is freed here; the map
    // makes its own copies.
    g_variant_iter_init(&iter, parameter);
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) user_info[key] = value;
    CVTNotificationCenterUtility::did_activate_notification(user_info);
}
}  // namespace

CVTNewMessageNotice CVTNewMessageNotice::make(std::string sender_display_name,
                                              const std::optional<std::string>& subject,
                                              const std::optional<std::string>& snippet,
                                              const std::optional<std::string>& zguid) {
    CVTNewMessageNotice notice;
    notice.title = std::move(sender_display_name);
    // Trimming also drops the joining space when one side is missing: subject "Hi" without a
    // snippet gives "Hi " and then "Hi".
    notice.informative_text = trim_blanks(subject.value_or("") + " " + snippet.value_or(""));
    notice.message_zguid = zguid.value_or("");
    return notice;
}

std::optional<CVTNewMessageNotice> CVTNotificationCenterUtility::new_message_notice(const CVTMessage& message) {
    auto account = message.account();
    if (!account || account->pushState() == 0) return std::nullopt;
    std::string title;
    // The title falls back from the trimmed full name to the mail address and then to "Unknown",
    // so a name of blanks alone shows the address. A message without a sender record keeps an
    // empty title.
    if (auto from = message.from()) {
        auto full_name = trim_blanks(from->fullName().value_or(""));
        if (!full_name.empty()) {
            title = full_name;
        } else if (auto mail = from->mail(); mail && !mail->empty()) {
            title = *mail;
        } else {
            title = _("Unknown");
        }
    }
    return CVTNewMessageNotice::make(std::move(title), message.subject(), message.snippet(), message.zguid());
}

void CVTNotificationCenterUtility::post_new_message(CVTNewMessageNotice notice) {
    DesktopNotification note;
    // The counter is raised before use, so ids run new-mail-1, new-mail-2 and so on; a repeated id
    // would make the desktop replace the earlier notification.
    note.id = "new-mail-" + std::to_string(++notification_state().counter);
    note.title = std::move(notice.title);
    note.body = std::move(notice.informative_text);
    note.icon = notification_state().icon;
    // Only the integer 0 silences it: a missing or odd value keeps the sound.
    auto sound = CVTPreferenceData::shared().get_value("pref_notification_sound");
    const auto* level = sound ? std::get_if<long long>(&*sound) : nullptr;
    note.sound = level && *level == 0 ? "" : "message-new-email";
    note.user_info["message"] = std::move(notice.message_zguid);
    main_queue::async([note = std::move(note)] {
        NotificationSink::shared()->deliver(note);
        set_badge(".");
    });
}

void CVTNotificationCenterUtility::set_notification_icon(std::string icon) { notification_state().icon = std::move(icon); }

void CVTNotificationCenterUtility::clear_dock_badge() {
    // Queued rather than done at once, since set_badge touches state that belongs to the main
    // thread.
    main_queue::async([] { set_badge(std::nullopt); });
}

std::optional<std::string> CVTNotificationCenterUtility::badge_label() { return notification_state().badge; }

// There is one handler: a later one replaces it. It is not called on registration, so the mark
// already set has to be read with badge_label.
void CVTNotificationCenterUtility::set_on_badge_changed(
    std::function<void(const std::optional<std::string>&)> handler) {
    notification_state().badge_handler = std::move(handler);
}

void CVTNotificationCenterUtility::did_activate_notification(const std::map<std::string, std::string>& user_info) {
    auto find = [&](const char* key) -> std::optional<std::string> {
        auto it = user_info.find(key);
        return it == user_info.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto& hooks = CVTAccountsHooks::shared();
    auto message = find("message");
    auto mail = find("mail");
    auto tid = find("tid");
    CVTShowMessageRequest request;
    bool open = false;
    // The presence of "message" decides, even over a filled "mail" and "tid" pair.
    if (message) {
        request.zguid_message = *message;
        open = true;
    } else if (mail && !mail->empty() && tid && !tid->empty()) {
        request.gmail_message_id = *tid;
        request.gmail_message_mail = *mail;
        open = true;
    }
    if (open && hooks.show_select_message) hooks.show_select_message(request);
    // The sink adds "id" to the user info on delivery; a map without it withdraws nothing.
    if (auto id = find("id")) NotificationSink::shared()->withdraw(*id);
}

void CVTNotificationCenterUtility::install_notification_action(GApplication* application) {
    if (!application || !G_IS_ACTION_MAP(application)) return;
    // The parameter type has to match the a{ss} target that GioNotificationSink::deliver attaches,
    // and the shared action_name keeps both sides on one name.
    g_autoptr(GSimpleAction) action = g_simple_action_new(GioNotificationSink::action_name, G_VARIANT_TYPE("a{ss}"));
    g_signal_connect(action, "activate", G_CALLBACK(on_show_message), nullptr);
    // The action map takes its own reference, so the action outlives the local one released here.
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
}

}  // namespace vantor
