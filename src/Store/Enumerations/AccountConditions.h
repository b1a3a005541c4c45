#pragma once
#include <array>
#include <cstdint>

#include "EnumCases.h"

namespace vantor {

// Whether new mail of an account is announced; stored in the account's pushState. The accounts set it, the
// store keeps it and the account snapshot carries it.
enum class push_condition : std::int16_t { p_none = 0, p_remove = 1, p_add = 2, p_done = 3 };

// Whether the user asked for the newsletter; stored in the account's newsletterState.
enum class newsletter_condition : std::int16_t { none = 0, waiting = 1, done = 2 };

constexpr auto enum_cases(std::type_identity<push_condition>) {
    using enum push_condition;
    return std::array{p_none, p_remove, p_add, p_done};
}
constexpr auto enum_cases(std::type_identity<newsletter_condition>) {
    using enum newsletter_condition;
    return std::array{none, waiting, done};
}
constexpr std::int16_t raw_value(push_condition value) { return static_cast<std::int16_t>(value); }
constexpr std::int16_t raw_value(newsletter_condition value) { return static_cast<std::int16_t>(value); }

}  // namespace vantor
