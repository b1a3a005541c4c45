#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// A draft's Message-ID as it may go into a Gmail search ("rfc822msgid:"): the angle brackets taken off, and
// nothing when it is empty or holds white space, quotes, parentheses, braces or other brackets, which would
// end the search term or start another one.
std::optional<std::string> searchable_message_id(std::string_view message_id);

// Whether two Message-IDs name the same message, with or without their angle brackets.
bool same_message_id(std::string_view a, std::string_view b);

}  // namespace vantor
