#pragma once
#include <cstdint>
#include <optional>
#include <type_traits>

namespace vantor {

// A stored enumeration lists its cases once, beside its definition:
//   constexpr auto enum_cases(std::type_identity<E>) { using enum E; return std::array{a, b, c}; }
// and from that alone gets the reading of a stored number below.
template <class E>
concept StoredEnumeration = std::is_enum_v<E> && requires { enum_cases(std::type_identity<E>{}); };

// The case of a raw value, or nothing when the number is no case. The records' enum-typed accessors find
// it by argument-dependent lookup.
template <StoredEnumeration E>
constexpr std::optional<E> from_raw(std::type_identity<E> type, std::int64_t raw) {
    for (E value : enum_cases(type)) {
        if (static_cast<std::int64_t>(value) == raw) return value;
    }
    return std::nullopt;
}

template <StoredEnumeration E>
constexpr std::optional<E> case_of(std::int64_t raw) {
    return from_raw(std::type_identity<E>{}, raw);
}

}  // namespace vantor
