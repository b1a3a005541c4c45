/*
 * Reads typed values from the shared preference store. A missing key and a value of another type
 * give the same answer, so callers need no separate handling for either.
 */
#include "DraftPreferences.h"

#include "Core/Singletons/CVTPreferenceData.h"

namespace vantor::draft_preferences {

std::optional<std::string> text(const char* key) {
    auto value = CVTPreferenceData::shared().get_value(key);
    if (!value) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&*value)) return *s;
    return std::nullopt;
}

bool is_one(const char* key) {
    auto value = CVTPreferenceData::shared().get_value(key);
    if (!value) return false;
    const auto* n = std::get_if<long long>(&*value);
    return n && *n == 1;
}

}  // namespace vantor::draft_preferences
