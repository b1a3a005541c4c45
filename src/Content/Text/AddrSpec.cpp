#include "AddrSpec.h"

namespace vantor {

namespace {

constexpr std::string_view specials = "<>,;:\"()[]\\@";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A character of an atom: printable, no blank and none of the specials (bytes of UTF-8 pass).
bool is_atom_char(unsigned char c) {
    return !is_control(c) && c != ' ' && specials.find(static_cast<char>(c)) == std::string_view::npos;
}

bool is_atom_text(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!is_atom_char(c)) return false;
    }
    return true;
}

// A domain: atom characters, or a domain literal ("[192.0.2.7]", "[IPv6:2001:db8::1]") of printable ASCII
// without brackets, backslashes or blanks.
bool is_domain(std::string_view text) {
    if (text.empty() || text.front() != '[') return is_atom_text(text);
    if (text.size() < 2 || text.back() != ']') return false;
    for (unsigned char c : text.substr(1, text.size() - 2)) {
        if (c <= ' ' || c >= 0x7f || c == '[' || c == ']' || c == '\\') return false;
    }
    return true;
}

// Atoms joined by single dots, as a local part may stand unquoted.
bool is_dot_atom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos) {
        return false;
    }
    for (unsigned char c : text) {
        if (c != '.' && !is_atom_char(c)) return false;
    }
    return true;
}

// The content of the quoted string that opens text (escapes undone) and the index after its closing quote.
std::optional<std::pair<std::string, std::size_t>> quoted_string(std::string_view text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string content;
    for (std::size_t i = 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') return std::pair{std::move(content), i + 1};
        if (c == '\\') {
            if (++i >= text.size()) return std::nullopt;
            c = static_cast<unsigned char>(text[i]);
        }
        if (is_control(c)) return std::nullopt;
        content += static_cast<char>(c);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> canonical_quoted_addr_spec(std::string_view text) {
    auto quoted = quoted_string(text);
    if (!quoted) return std::nullopt;
    auto& [content, end] = *quoted;
    if (end >= text.size() || text[end] != '@') return std::nullopt;
    auto domain = text.substr(end + 1);
    if (!is_domain(domain)) return std::nullopt;
    if (is_dot_atom(content)) return content + "@" + std::string(domain);
    std::string out = "\"";
    for (char c : content) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"@" + std::string(domain);
}

bool is_writable_addr_spec(std::string_view mailbox) {
    if (!mailbox.empty() && mailbox.front() == '"') {
        auto quoted = quoted_string(mailbox);
        return quoted && quoted->second < mailbox.size() && mailbox[quoted->second] == '@' &&
               is_domain(mailbox.substr(quoted->second + 1));
    }
    auto at = mailbox.find('@');
    if (at == std::string_view::npos) return is_atom_text(mailbox);
    return is_atom_text(mailbox.substr(0, at)) && is_domain(mailbox.substr(at + 1));
}

}  // namespace vantor
