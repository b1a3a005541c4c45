#pragma once
#include <cstdint>
#include <optional>
#include <type_traits>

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

// The case of a raw value, or nothing when the number is no case.
constexpr std::optional<folder_type> folder_type_from_raw(std::int64_t raw) {
    switch (raw) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
        case 50: case 300: case 301: case 302: case 303: case 304: case 2000:
            return static_cast<folder_type>(raw);
        default: return std::nullopt;
    }
}
constexpr std::optional<account_type> account_type_from_raw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<account_type>(raw);
}
constexpr std::optional<account_state> account_state_from_raw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<account_state>(raw);
}
constexpr std::optional<attachment_type_filter> attachment_type_filter_from_raw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<attachment_type_filter>(raw);
}

// The case of a raw value for the records' enum-typed accessors (found by argument-dependent lookup).
constexpr std::optional<folder_type> from_raw(std::type_identity<folder_type>, std::int64_t raw) { return folder_type_from_raw(raw); }
constexpr std::optional<account_type> from_raw(std::type_identity<account_type>, std::int64_t raw) { return account_type_from_raw(raw); }
constexpr std::optional<account_state> from_raw(std::type_identity<account_state>, std::int64_t raw) { return account_state_from_raw(raw); }

}  // namespace vantor
