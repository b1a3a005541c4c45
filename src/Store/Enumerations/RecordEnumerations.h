#pragma once
#include <array>
#include <cstdint>

#include "EnumCases.h"

namespace vantor {

// Enumerations whose raw values other subsystems store in records of this store (drafts, actions); they
// live here, next to the records, so that the shadows can read them. Raw values are a stored format.

// The kind of draft (CVTLocalMessage.composerType).
enum class composer_type : std::int16_t {
    new_message = 1,  // "new" in the stored vocabulary
    reply = 2,
    reply_all = 3,
    forward = 4,
    editor = 5,
    mail_to = 6,
    url = 7,
    custom = 8,
};

// How a draft is written (CVTLocalMessage.composerStyle).
enum class composer_style : std::int16_t { plain = 0, html = 1, markdown = 2 };

// Where a draft stands (CVTLocalMessage.composerStatus).
enum class composer_status : std::int16_t { draft = 1, sending = 2, canceled = 3, sent = 4, error = 5 };

// The run state of a stored action (CVTAction.action_run_state); "retryng" is the stored spelling.
enum class cvt_action_run_state : std::int16_t { created = 0, running = 1, retryng = 2, done = 3, failed = 4, canceled = 5 };

// The answer to a calendar invitation (CVTAction.attachment_calendar_action, CVTAttachment.event_invite).
enum class calendar_action : std::int16_t { none = 0, accept = 1, deny = 2, maybe = 3 };

constexpr auto enum_cases(std::type_identity<composer_type>) {
    using enum composer_type;
    return std::array{new_message, reply, reply_all, forward, editor, mail_to, url, custom};
}
constexpr auto enum_cases(std::type_identity<composer_style>) {
    using enum composer_style;
    return std::array{plain, html, markdown};
}
constexpr auto enum_cases(std::type_identity<calendar_action>) {
    using enum calendar_action;
    return std::array{none, accept, deny, maybe};
}
constexpr auto enum_cases(std::type_identity<cvt_action_run_state>) {
    using enum cvt_action_run_state;
    return std::array{created, running, retryng, done, failed, canceled};
}

// The raw texts of the action types the store itself compares (CVTAction.action_type).
namespace action_type_text {
inline constexpr const char* delete_action = "action_delete";
inline constexpr const char* trash = "action_trash";
inline constexpr const char* mark_as_spam = "action_mark_as_spam";
inline constexpr const char* mark_as_read = "action_mark_as_read";
inline constexpr const char* mark_as_unread = "action_mark_as_unread";
inline constexpr const char* mark_as_starred = "action_mark_as_starred";
inline constexpr const char* mark_as_unstarred = "action_mark_as_unstarred";
}  // namespace action_type_text

}  // namespace vantor
