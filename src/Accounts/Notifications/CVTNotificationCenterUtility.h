#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>

typedef struct _GApplication GApplication;

namespace vantor {

class CVTMessage;

// The values of one new-mail notification, read from the message inside its transaction.
struct CVTNewMessageNotice {
    std::string title;             // the sender's display name
    std::string informative_text;  // subject, a space and snippet, trimmed
    std::string message_zguid;     // empty when the message has none

    static CVTNewMessageNotice make(std::string sender_display_name, const std::optional<std::string>& subject,
                                    const std::optional<std::string>& snippet, const std::optional<std::string>& zguid);
};

// New-mail notifications and the application's new-mail mark. The mark is kept here, sent to the docks as the
// launcher entry's count and shown by whoever registers on_badge_changed (the main window).
class CVTNotificationCenterUtility {
public:
    // A new Inbox message, read inside the transaction that stores it: what its notification shows, to post
    // once the transaction is committed; nothing for a message without account or of an account whose
    // notifications are off (pushState 0).
    static std::optional<CVTNewMessageNotice> new_message_notice(const CVTMessage& message);

    // Posts the notification on the main queue and sets the mark ".".
    static void post_new_message(CVTNewMessageNotice notice);
    // Removes the mark, on the main queue.
    static void clear_dock_badge();

    // The current mark; read on the main thread.
    static std::optional<std::string> badge_label();
    static void set_on_badge_changed(std::function<void(const std::optional<std::string>&)> handler);

    // A click: "message" as a text opens that message; else non-empty "mail" and "tid" open that Gmail message;
    // else nothing. The notification is withdrawn in every case.
    static void did_activate_notification(const std::map<std::string, std::string>& user_info);

    // The application's icon, shown with every new-mail notification (set at launch).
    static void set_notification_icon(std::string icon);

    // Adds the "show-message" action through which clicks come back to the application.
    static void install_notification_action(GApplication* application);
};

}  // namespace vantor
