#pragma once
#include <optional>
#include <string>

namespace vantor::draft_preferences {

// The preference keys the drafts read from the preference store.
inline constexpr const char* default_sender = "pref_default_sender";
inline constexpr const char* last_sender = "pref_last_sender";
inline constexpr const char* global_reply = "pref_global_reply";
inline constexpr const char* send_and_archive = "pref_send_and_archive";

// The key's value when it is text; none for a missing value or one of another kind.
std::optional<std::string> text(const char* key);
// Whether the key holds the integer 1.
bool is_one(const char* key);

}  // namespace vantor::draft_preferences
