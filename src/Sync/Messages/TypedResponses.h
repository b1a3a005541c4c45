#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/Singletons/Log.h"

namespace vantor {

// Gmail answers read as typed resources.

// The entries of a list response's array `key` read as resources of type T; none when the response has no
// such array. An entry that does not read is logged and left out.
template <class T>
std::optional<std::vector<T>> listed_resources(const nlohmann::json& response, const char* key) {
    auto list = response.find(key);
    if (list == response.end() || !list->is_array()) return std::nullopt;
    std::vector<T> values;
    for (const auto& item : *list) {
        if (auto value = T::from_json(item)) {
            values.push_back(std::move(*value));
        } else {
            log_error(std::string("listed entry not read: ") + value.error().message);
        }
    }
    return values;
}

}  // namespace vantor
