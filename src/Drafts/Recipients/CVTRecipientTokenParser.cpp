#include "CVTRecipientTokenParser.h"

#include <glib.h>

#include "Content/Parsing/AddressText.h"
#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {

std::string lowered(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return lower_ascii(text);
    g_autofree char* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    return lower;
}

// Which bytes of the text stand inside a quoted string ("john smith"@example.com), where a separator or a
// bracket is part of the address. A quote left open ends at the line's end, so it never joins lines.
std::vector<bool> quoted_bytes(std::string_view text) {
    std::vector<bool> inside(text.size(), false);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            quoted = false;
            continue;
        }
        inside[i] = quoted;
        if (quoted && c == '\\' && i + 1 < text.size() && text[i + 1] != '\r' && text[i + 1] != '\n') {
            inside[++i] = true;
        } else if (c == '"') {
            quoted = !quoted;
        }
    }
    return inside;
}

// The first (or last) index of c outside quoted strings, or npos.
std::size_t find_unquoted(std::string_view text, const std::vector<bool>& quoted, char c, bool last = false) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != c || quoted[i]) continue;
        found = i;
        if (!last) break;
    }
    return found;
}

}  // namespace

std::string CVTRecipientTokenParser::without_controls(std::string_view text) {
    // Whole characters, never bytes: dropping a byte from inside a sequence could join its neighbours into a
    // separator. Bytes that are not UTF-8 become U+FFFD first.
    std::string bytes_in;
    bytes_in.reserve(text.size());
    for (char c : text)
        if (c != '\0') bytes_in.push_back(c);  // GLib would make a NUL a replacement character
    g_autofree char* valid = g_utf8_make_valid(bytes_in.data(), static_cast<gssize>(bytes_in.size()));
    std::string out;
    out.reserve(text.size());
    for (const char* at = valid; *at; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029) continue;
        char bytes[6];
        out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
    }
    return out;
}

std::optional<CVTComposerAddress> CVTRecipientTokenParser::parse_address(std::string_view segment) {
    auto text = trim_blanks(without_controls(segment));
    if (text.empty()) return std::nullopt;
    auto quoted = quoted_bytes(text);
    auto open = find_unquoted(text, quoted, '<');
    if (open == std::string::npos) return CVTComposerAddress(lowered(text), "");
    auto name = trim_blanks(lowered(std::string_view(text).substr(0, open)));
    std::string mail;
    for (auto i = find_unquoted(text, quoted, '<', true) + 1; i < text.size(); ++i) {
        if (quoted[i] || (text[i] != '<' && text[i] != '>')) mail.push_back(text[i]);
    }
    return CVTComposerAddress(trim_blanks(lowered(mail)), name);
}

std::vector<CVTComposerAddress> CVTRecipientTokenParser::parse_addresses(std::string_view text) {
    auto quoted = quoted_bytes(text);
    char separator = ',';
    for (char candidate : {',', ';', '\r', '\n', '\t'}) {
        if (find_unquoted(text, quoted, candidate) != std::string_view::npos) {
            separator = candidate;
            break;
        }
    }
    std::vector<CVTComposerAddress> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (text[i] != separator || quoted[i])) continue;
        if (auto address = parse_address(text.substr(start, i - start))) out.push_back(std::move(*address));
        start = i + 1;
    }
    return out;
}

std::vector<CVTComposerAddress> CVTRecipientTokenParser::tokens_to_add(const std::vector<CVTRecipientTokenEntry>& objects) {
    std::vector<CVTComposerAddress> out;
    for (const auto& object : objects) {
        if (const auto* address = std::get_if<CVTComposerAddress>(&object)) {
            out.push_back(*address);
            continue;
        }
        // Line breaks still separate here; parse_address drops every control left inside a segment.
        auto text = trim_blanks(lowered(std::get<std::string>(object)));
        for (auto& address : parse_addresses(text)) out.push_back(std::move(address));
    }
    return out;
}

bool CVTRecipientTokenParser::same_recipients(const std::vector<CVTComposerAddress>& a,
                                              const std::vector<CVTComposerAddress>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].unique_composer_addres_id() != b[i].unique_composer_addres_id()) return false;
    }
    return true;
}

bool CVTRecipientTokenParser::is_valid(const CVTComposerAddress& address) { return is_recipient_mail(address.mail()); }

}  // namespace vantor
