#pragma once
#include <array>
#include <cstdint>

#include "EnumCases.h"

namespace vantor {

// Integer codes the store keeps in records or uses as query filters. Their raw values are a stored format:
// never change or reuse one.

// The kind of a folder (CVTFolder.folderType).
enum class folder_type : std::int16_t {
    inbox = 1,
    starred = 2,
    sent = 3,
    draft = 4,
    spam = 5,
    trash = 6,
    unread = 7,
    important = 8,
    all_mail = 50,
    personal = 300,
    updates = 301,
    social = 302,
    promotions = 303,
    forums = 304,
    generic = 2000,
};

// The kind of an account record (CVTAccount.accountType).
enum class account_type : std::int16_t { none = 0, all = 1, gmail = 2 };

// Whether an account is in use (CVTAccount.accountState); all is only a query filter and never stored.
enum class account_state : std::int16_t { disabled = 0, enabled = 1, all = 2 };

// Which attachments of a message are wanted; a filter, never stored.
enum class attachment_type_filter : std::int16_t { all = 0, external = 1, not_external = 2 };

constexpr std::int16_t raw_value(folder_type v) { return static_cast<std::int16_t>(v); }
constexpr std::int16_t raw_value(account_type v) { return static_cast<std::int16_t>(v); }
constexpr std::int16_t raw_value(account_state v) { return static_cast<std::int16_t>(v); }
constexpr std::int16_t raw_value(attachment_type_filter v) { return static_cast<std::int16_t>(v); }

constexpr auto enum_cases(std::type_identity<folder_type>) {
    using enum folder_type;
    return std::array{inbox, starred, sent, draft, spam, trash, unread, important, all_mail,
                      personal, updates, social, promotions, forums, generic};
}
constexpr auto enum_cases(std::type_identity<account_type>) {
    using enum account_type;
    return std::array{none, all, gmail};
}
constexpr auto enum_cases(std::type_identity<account_state>) {
    using enum account_state;
    return std::array{disabled, enabled, all};
}
constexpr auto enum_cases(std::type_identity<attachment_type_filter>) {
    using enum attachment_type_filter;
    return std::array{all, external, not_external};
}

}  // namespace vantor
