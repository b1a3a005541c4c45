/*
 * Compares Message-IDs and prepares them for a search, trimming outer blanks and one pair of angle
 * brackets first, so " <a@b> " and "a@b" are treated alike.
 */
#include "DraftMessageId.h"

namespace vantor {

namespace {
std::string_view bare(std::string_view id) {
    while (!id.empty() && (id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
    // Blanks just inside the brackets stay: "< a@b>" becomes " a@b", which searchable_message_id
    // then refuses.
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    return id;
}
}  // namespace

std::optional<std::string> searchable_message_id(std::string_view message_id) {
    auto id = bare(message_id);
    if (id.empty() || id.size() > 998) return std::nullopt;
    for (unsigned char c : id) {
        if (c <= 0x20 || c >= 0x7f) return std::nullopt;
        switch (c) {
            case '"': case '\'': case '(': case ')': case '{': case '}': case '<': case '>': case '[': case ']':
            case '\\':
                return std::nullopt;
            default:
                break;
        }
    }
    return std::string(id);
}

bool same_message_id(std::string_view a, std::string_view b) {
    auto x = bare(a), y = bare(b);
    // Two empty ids do not match, so messages without an id are not taken for one another.
    return !x.empty() && x == y;
}

}  // namespace vantor
