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

}  // namespace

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

std::optional<CVTComposerAddress> CVTRecipientTokenParser::parse_address(std::string_view segment) {
    auto text = trim_blanks(without_controls(segment));
    if (text.empty()) return std::nullopt;
    auto open = text.find('<');
    if (open == std::string::npos) return CVTComposerAddress(lowered(text), "");
    auto name = trim_blanks(lowered(std::string_view(text).substr(0, open)));
    auto last = text.substr(text.rfind('<') + 1);
    std::string mail;
    for (char c : last) {
        if (c != '<' && c != '>') mail.push_back(c);
    }
    return CVTComposerAddress(trim_blanks(lowered(mail)), name);
}

std::vector<CVTComposerAddress> CVTRecipientTokenParser::parse_addresses(std::string_view text) {
    char separator = ',';
    for (char candidate : {',', ';', '\r', '\n', '\t'}) {
        if (text.find(candidate) != std::string_view::npos) {
            separator = candidate;
            break;
        }
    }
    std::vector<CVTComposerAddress> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (auto address = parse_address(text.substr(start, end - start))) out.push_back(std::move(*address));
        start = end + 1;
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
