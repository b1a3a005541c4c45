/*
 * Turns the text typed for a link into an http, https or mailto address, or into a localized
 * message telling why it was refused. The text is trimmed and its characters checked, then a
 * scheme is looked for; text without one gets https. The order matters: the scheme search reads
 * the first character, so empty text must have been turned away before it.
 */
#include "LinkAddress.h"

#include <array>

#include "Platform/Foundation/AsciiCase.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::expected<std::string, std::string> link_address(std::string_view typed) {
    while (!typed.empty() && is_ascii_space(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && is_ascii_space(typed.back())) typed.remove_suffix(1);
    if (typed.empty()) return std::unexpected(std::string(_("Type the address of the link.")));
    // Browsers drop tabs and line breaks inside an address, so "java\tscript:" would still run: refuse them.
    for (unsigned char c : typed) {
        // The unsigned type lets UTF-8 bytes from 0x80 up pass; as signed chars they would be
        // negative and fall below 0x20.
        if (c < 0x20 || c == 0x7f || c == ' ')
            return std::unexpected(std::string(_("An address cannot contain spaces or control characters.")));
    }
    // A scheme is a letter, then letters, digits, "+", "-" or ".", then ":".
    std::size_t colon = std::string_view::npos;
    if (is_alpha(typed.front())) {
        for (std::size_t i = 1; i < typed.size(); ++i) {
            char c = typed[i];
            if (c == ':') {
                colon = i;
                break;
            }
            // Stopping here leaves colon at npos, so the later colon in "example.com/a:b" is not
            // taken for the end of a scheme.
            if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') break;
        }
    }
    // "example.com:8080/x" names a port, not a scheme.
    bool port = colon != std::string_view::npos && colon + 1 < typed.size() && is_digit(typed[colon + 1]) &&
                typed.substr(0, colon).find('.') != std::string_view::npos;
    if (colon == std::string_view::npos || port) {
        std::string_view rest = typed;
        if (rest.starts_with("//")) rest.remove_prefix(2);
        if (rest.empty() || rest.front() == '/') return std::unexpected(std::string(_("The address names no web site.")));
        return "https://" + std::string(rest);
    }
    std::string scheme = ascii_lower(typed.substr(0, colon));
    std::string_view rest = typed.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/')
            return std::unexpected(std::string(_("The address names no web site.")));
        return scheme + ":" + std::string(rest);
    }
    if (scheme == "mailto") {
        if (rest.empty()) return std::unexpected(std::string(_("The mail address is missing.")));
        return scheme + ":" + std::string(rest);
    }
    return std::unexpected(format_text("Links to \u201c%s:\u201d addresses are not allowed: use http, https or mailto.", scheme));
}

}  // namespace vantor
