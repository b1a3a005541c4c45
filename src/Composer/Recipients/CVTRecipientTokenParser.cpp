/*
 * Turns typed or pasted text into recipient addresses. tokens_to_add passes finished addresses
 * through and hands strings to parse_addresses, which picks one separator, cuts the text there and
 * lets parse_address make a mail and a name of each piece. A map of quoted bytes keeps separators
 * and brackets inside quotes from counting. Malformed mail still becomes an address; is_valid
 * judges it separately.
 */
#include "CVTRecipientTokenParser.h"

#include <glib.h>

#include "Content/Parsing/AddressText.h"
#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {

// GLib's lowering needs valid UTF-8, so other bytes get ASCII lowering only.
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
        // In "a\"b" the escaped quote is marked and skipped, so the string ends at the last quote
        // and not in the middle.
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
        // The map must come from this very text, since both are read with the same index.
        if (text[i] != c || quoted[i]) continue;
        found = i;
        if (!last) break;
    }
    return found;
}

}  // namespace

// Multi-byte controls are dropped whole, so no stray half is left behind: C2 85 goes, while C2 A0,
// a no-break space, stays.
std::string CVTRecipientTokenParser::without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) continue;
        // C1 controls are U+0080..U+009F (C2 80..C2 9F); U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            ++i;
            continue;
        }
        if (c == 0xe2 && text.substr(i, 3) == "\xe2\x80\xa8") {
            i += 2;
            continue;
        }
        if (c == 0xe2 && text.substr(i, 3) == "\xe2\x80\xa9") {
            i += 2;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Without a bracket the whole text is the mail. Otherwise the name ends at the first bracket and
// the mail starts after the last: Ann <x> <B@C> gives the name "ann" and the mail "b@c". Only a
// blank segment yields nothing.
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
    // The first candidate found cuts the whole text, so "a;b,c" becomes "a;b" and "c". Lines
    // ending in CR LF are cut at the CR, and parse_address then drops the LF.
    for (char candidate : {',', ';', '\r', '\n', '\t'}) {
        if (find_unquoted(text, quoted, candidate) != std::string_view::npos) {
            separator = candidate;
            break;
        }
    }
    std::vector<CVTComposerAddress> out;
    std::size_t start = 0;
    // The extra step at text.size() closes the last piece. Empty pieces add nothing, so "a,,b"
    // gives two addresses.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && (text[i] != separator || quoted[i])) continue;
        if (auto address = parse_address(text.substr(start, i - start))) out.push_back(std::move(*address));
        start = i + 1;
    }
    return out;
}

// Order and duplicates are kept.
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

// Compares position by position, so the same recipients in another order count as different.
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
