#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// Base64url (RFC 4648 section 5), as Gmail carries raw messages and attachment data.
std::string base64url_encode(std::string_view bytes);  // without padding
// Accepts padding or none, and the standard alphabet's "+" and "/" too; nothing for other characters.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace vantor
