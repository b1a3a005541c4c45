#pragma once
#include <cstdint>
#include <optional>
#include <type_traits>

namespace vantor {

// Whether new mail of an account is announced; stored in the account's pushState. The accounts set it, the
// store keeps it and the account snapshot carries it.
enum class push_condition : std::int16_t { p_none = 0, p_remove = 1, p_add = 2, p_done = 3 };

// Whether the user asked for the newsletter; stored in the account's newsletterState.
enum class newsletter_condition : std::int16_t { none = 0, waiting = 1, done = 2 };

// The case of a stored number; nothing for a number that is no case.
constexpr std::optional<push_condition> push_condition_from_raw(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<push_condition>(raw);
}
constexpr std::optional<newsletter_condition> newsletter_condition_from_raw(std::int64_t raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<newsletter_condition>(raw);
}
constexpr std::int16_t raw_value(push_condition value) { return static_cast<std::int16_t>(value); }
constexpr std::int16_t raw_value(newsletter_condition value) { return static_cast<std::int16_t>(value); }

// The case of a raw value for the records' enum-typed accessors (found by argument-dependent lookup).
constexpr std::optional<push_condition> from_raw(std::type_identity<push_condition>, std::int64_t raw) { return push_condition_from_raw(raw); }
constexpr std::optional<newsletter_condition> from_raw(std::type_identity<newsletter_condition>, std::int64_t raw) { return newsletter_condition_from_raw(raw); }

}  // namespace vantor
