#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Drafts/CVTComposerModel.h"

namespace vantor {

// One entry of a token field's value: a finished token, or text not yet turned into tokens.
using CVTRecipientTokenEntry = std::variant<CVTComposerAddress, std::string>;

// How typed and pasted recipient text becomes addresses. Pure: recording the addresses as contacts is the
// caller's step.
struct CVTRecipientTokenParser {
    // The addresses to insert for the offered entries, in order: an address as it is, a string lower-cased,
    // trimmed and parsed. Text that yields no address gives nothing.
    static std::vector<CVTComposerAddress> tokens_to_add(const std::vector<CVTRecipientTokenEntry>& objects);
    // Splits at the first of comma, semicolon, CR, LF and tab that the text holds outside quoted strings (a
    // quoted local part may hold them), then parses each segment.
    static std::vector<CVTComposerAddress> parse_addresses(std::string_view text);
    // "name <mail>", "<mail>" or a bare mail, lower-cased; none for a blank segment.
    static std::optional<CVTComposerAddress> parse_address(std::string_view segment);
    // The text without control characters (C0, DEL, C1) and Unicode line or paragraph separators, so no line
    // break or escape reaches a recipient.
    static std::string without_controls(std::string_view text);
    // Same length and, position by position, the same address key; mail and name are not compared.
    static bool same_recipients(const std::vector<CVTComposerAddress>& a, const std::vector<CVTComposerAddress>& b);
    // Whether the token's mail can be sent to; an invalid token is still kept, drawn as invalid.
    static bool is_valid(const CVTComposerAddress& address);
};

}  // namespace vantor
