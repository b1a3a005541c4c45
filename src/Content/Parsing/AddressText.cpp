#include "AddressText.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "Content/Text/AddrSpec.h"
#include "Content/Text/HeaderText.h"
#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {

// libetpan reads nested comments by recursing; text nested deeper is read by our own code.
constexpr int max_libetpan_comment_depth = 32;
constexpr auto npos = std::string_view::npos;

struct Entry {
    NameAndMail address;
    std::string source;      // the address as written
    bool bracketed = false;  // its mail stood in "<...>"
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The index after the comment that starts at text[i]; nested comments and quoted pairs count.
std::size_t skip_comment(std::string_view text, std::size_t i) {
    int depth = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// How deep parentheses nest, counted as if each one were a comment's (never less than libetpan finds).
int comment_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    for (char c : text) {
        if (c == '(') deepest = std::max(deepest, ++depth);
        else if (c == ')' && depth > 0) --depth;
    }
    return deepest;
}

bool only_blanks_and_comments(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (is_blank(text[i])) ++i;
        else if (text[i] == '(') i = skip_comment(text, i);
        else return false;
    }
    return true;
}

// The first index of c outside quotes and comments (last: the last one), or npos.
std::size_t find_outside_quotes(std::string_view text, char c, bool last) {
    std::size_t found = npos;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char d = text[i];
        if (quoted) {
            if (d == '\\') ++i;
            else if (d == '"') quoted = false;
        } else if (d == '"') {
            quoted = true;
        } else if (d == '(') {
            i = skip_comment(text, i) - 1;
        } else if (d == c) {
            found = i;
            if (!last) break;
        }
    }
    return found;
}

std::string display_name(std::string_view raw) { return trim_blanks(decode_encoded_words(trim_blanks(raw))); }

// The text without its comments (quoted strings kept whole), trimmed.
std::string without_comments(std::string_view text) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!quoted && c == '(') {
            i = skip_comment(text, i) - 1;
            continue;
        }
        out += c;
        if (quoted && c == '\\' && i + 1 < text.size()) out += text[++i];
        else if (c == '"') quoted = !quoted;
    }
    return trim_blanks(out);
}

// The stored form of an address as written: a quoted local part in its one form (RFC 5322), lower-cased
// like every address; none for a quoted local part that is no address.
std::optional<std::string> mail_of(std::string_view spec) {
    auto text = trim_blanks(spec);
    if (text.empty() || text.front() != '"') return lower_ascii(text);
    auto canonical = canonical_quoted_addr_spec(text);
    if (!canonical) return std::nullopt;
    return lower_ascii(*canonical);
}

// The address as the text writes it: inside the last "<...>", else the whole text without comments.
std::string written_addr_spec(std::string_view text) {
    auto open = find_outside_quotes(text, '<', true);
    if (open == npos) return without_comments(text);
    auto inside = text.substr(open + 1);
    auto close = find_outside_quotes(inside, '>', false);
    return without_comments(inside.substr(0, close));
}

// --- libetpan's reading

struct AddressFree {
    void operator()(mailimf_address* a) const { mailimf_address_free(a); }
};
struct MailboxFree {
    void operator()(mailimf_mailbox* m) const { mailimf_mailbox_free(m); }
};

// A mailbox libetpan read from text; nothing when libetpan made its mail up (words glued together, a stray
// bracket), which our own reading does better. The name is taken from the text, with its quotes.
std::optional<Entry> entry_of(std::string_view text, const mailimf_mailbox& mailbox) {
    if (!mailbox.mb_addr_spec) return std::nullopt;
    std::string_view spec = mailbox.mb_addr_spec;
    std::optional<std::string> mail;
    if (spec.starts_with('"')) {
        // libetpan drops the blanks inside a quoted local part: the text itself says what the address is.
        mail = mail_of(written_addr_spec(text));
    } else if (spec.find_first_of("<>") == npos && text.find(spec) != npos) {
        mail = mail_of(spec);
    }
    if (!mail) return std::nullopt;
    Entry entry;
    entry.source = trim_blanks(text);
    entry.address.mail = std::move(*mail);
    auto open = find_outside_quotes(text, '<', true);
    if (open != npos) {
        entry.bracketed = true;
        if (mailbox.mb_display_name) entry.address.name = display_name(text.substr(0, open));
    }
    return entry;
}

bool read_list(std::string_view text, bool in_group, std::vector<Entry>& out, std::size_t limit);

// "name: members;": the members between the colon and the semicolon.
bool read_group(std::string_view text, std::vector<Entry>& out, std::size_t limit) {
    auto colon = find_outside_quotes(text, ':', false);
    auto semicolon = find_outside_quotes(text, ';', true);
    if (colon == npos || semicolon == npos || semicolon < colon) return false;
    return read_list(text.substr(colon + 1, semicolon - colon - 1), true, out, limit);
}

bool read_one(std::string_view text, std::size_t& index, bool in_group, std::vector<Entry>& out, std::size_t limit) {
    std::size_t begin = index;
    if (in_group) {
        mailimf_mailbox* parsed = nullptr;
        if (mailimf_mailbox_parse(text.data(), text.size(), &index, &parsed) != MAILIMF_NO_ERROR) return false;
        std::unique_ptr<mailimf_mailbox, MailboxFree> mailbox(parsed);
        auto entry = entry_of(text.substr(begin, index - begin), *mailbox);
        if (entry) out.push_back(std::move(*entry));
        return entry.has_value();
    }
    mailimf_address* parsed = nullptr;
    if (mailimf_address_parse(text.data(), text.size(), &index, &parsed) != MAILIMF_NO_ERROR) return false;
    std::unique_ptr<mailimf_address, AddressFree> address(parsed);
    auto piece = text.substr(begin, index - begin);
    if (address->ad_type == MAILIMF_ADDRESS_GROUP) return read_group(piece, out, limit);
    if (address->ad_type != MAILIMF_ADDRESS_MAILBOX || !address->ad_data.ad_mailbox) return false;
    auto entry = entry_of(piece, *address->ad_data.ad_mailbox);
    if (entry) out.push_back(std::move(*entry));
    return entry.has_value();
}

// Addresses separated by commas up to the end of text (a trailing comma and comments allowed), or until
// there are limit of them.
bool read_list(std::string_view text, bool in_group, std::vector<Entry>& out, std::size_t limit) {
    std::size_t index = 0;
    while (!only_blanks_and_comments(text.substr(index))) {
        if (out.size() >= limit) return true;
        if (!read_one(text, index, in_group, out, limit)) return false;
        std::size_t after = index;
        if (mailimf_unstrict_char_parse(text.data(), text.size(), &after, ',') != MAILIMF_NO_ERROR) {
            return only_blanks_and_comments(text.substr(index));
        }
        index = after;
    }
    return true;
}

// --- our own reading

// Commas and semicolons outside quotes and angle brackets end an address; a group's name ends at its ":";
// comments are dropped.
std::vector<std::string> split_pieces(std::string_view value) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    int angle = 0;
    auto flush = [&] {
        auto piece = trim_blanks(current);
        if (!piece.empty()) out.push_back(piece);
        current.clear();
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quoted) {
            current += c;
            if (c == '\\' && i + 1 < value.size()) current += value[++i];
            else if (c == '"') quoted = false;
            continue;
        }
        switch (c) {
            case '"': quoted = true; current += c; break;
            case '(': i = skip_comment(value, i) - 1; break;
            case '<': ++angle; current += c; break;
            case '>': angle = std::max(0, angle - 1); current += c; break;
            case ',':
            case ';':
                if (angle == 0) flush();
                else current += c;
                break;
            case ':':
                if (angle == 0) current.clear();
                else current += c;
                break;
            default: current += c;
        }
    }
    flush();
    return out;
}

// One piece: the mail inside the last "<...>" outside quotes; without brackets, the one word holding "@"
// among others ("John john@example.com"), else the whole text.
Entry own_entry(const std::string& piece) {
    Entry entry;
    entry.source = piece;
    auto open = find_outside_quotes(piece, '<', true);
    if (open != npos) {
        std::string mail = piece.substr(open + 1);
        std::erase(mail, '>');
        std::erase(mail, '<');
        mail = trim_blanks(mail);
        std::optional<std::string> written;
        if (mail.starts_with('"')) written = mail_of(written_addr_spec(piece));
        entry.address = {display_name(std::string_view(piece).substr(0, open)), written.value_or(lower_ascii(mail))};
        entry.bracketed = true;
        return entry;
    }
    // Words split at blanks outside quotes: a quoted local part is one word with its blanks.
    std::vector<std::string> words, with_at;
    std::string word;
    bool quoted = false;
    auto text = piece + " ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted || !is_blank(c)) {
            word += c;
            if (quoted && c == '\\' && i + 1 < text.size()) word += text[++i];
            else if (c == '"') quoted = !quoted;
            continue;
        }
        if (word.empty()) continue;
        (word.find('@') != std::string::npos ? with_at : words).push_back(std::move(word));
        word.clear();
    }
    if (!word.empty()) words.push_back(std::move(word));  // an unterminated quote
    if (with_at.size() == 1 && !words.empty()) {
        std::string name;
        for (auto& w : words) name += (name.empty() ? "" : " ") + w;
        entry.address = {display_name(name), mail_of(with_at.front()).value_or(lower_ascii(with_at.front()))};
    } else {
        entry.address.mail = mail_of(piece).value_or(lower_ascii(trim_blanks(piece)));
    }
    return entry;
}

// "Doe, John <john@example.com>": a bare word without "@" right before an address in brackets starts that
// address's display name. Read from the end, so that "Smith, Jr., John <...>" joins whole; a name takes a
// few such words at most.
void join_unquoted_commas(std::vector<Entry>& entries) {
    constexpr int max_words_joined = 3;
    std::vector<Entry> reversed;
    int joined = 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        bool bare = !it->bracketed && it->address.name.empty() && it->address.mail.find('@') == std::string::npos;
        if (bare && !reversed.empty() && reversed.back().bracketed && joined < max_words_joined) {
            auto& next = reversed.back();
            std::string first = display_name(it->source);
            next.address.name = next.address.name.empty() ? first : first + ", " + next.address.name;
            ++joined;
            continue;
        }
        joined = 0;
        reversed.push_back(std::move(*it));
    }
    entries.assign(std::make_move_iterator(reversed.rbegin()), std::make_move_iterator(reversed.rend()));
}

}  // namespace

std::vector<NameAndMail> parse_address_list(std::string_view raw, std::size_t limit) {
    std::string value = unfold_header_value(raw);
    std::vector<Entry> entries;
    bool read = comment_depth(value) <= max_libetpan_comment_depth && read_list(value, false, entries, limit);
    if (!read) {
        entries.clear();
        for (auto& piece : split_pieces(value)) {
            if (entries.size() >= limit) break;
            entries.push_back(own_entry(piece));
        }
    }
    join_unquoted_commas(entries);
    std::vector<NameAndMail> out;
    out.reserve(entries.size());
    for (auto& entry : entries) out.push_back(std::move(entry.address));
    return out;
}

bool is_recipient_mail(std::string_view mail) {
    // Checked by its grammar alone: libetpan's mailbox reader drops the blanks of a quoted local part, so
    // comparing with its reading would refuse "john smith"@example.com.
    return mail.find('@') != npos && is_writable_addr_spec(mail);
}

}  // namespace vantor
