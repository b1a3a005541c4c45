#pragma once
// What an operation finished with, read as a T. Steps hand results to each other typed (feed); a test looks
// at the result of whatever operation it ran.
#include <any>
#include <optional>

#include "Core/Operations/CVTBaseOperation.h"

namespace vantor::test {

template <class T>
std::optional<T> result_of(const CVTBaseOperation& op) {
    auto value = op.result();
    auto* typed = value ? std::any_cast<T>(&*value) : nullptr;
    return typed ? std::optional<T>(*typed) : std::nullopt;
}

}  // namespace vantor::test
