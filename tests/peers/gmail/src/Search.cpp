// The search operators of the q parameter.
#include "Codec.h"
#include "ServerImpl.h"

#include <algorithm>
#include <chrono>

namespace vantor::testpeer {

struct SearchTerm {
    bool negate = false;
    std::string op;     // "" for a free word or phrase
    std::string value;  // lower-cased
};

struct SearchQuery {
    std::vector<SearchTerm> terms;
    bool names_spam_or_trash = false;  // in:spam, in:trash, in:anywhere, label:spam...
};

namespace {

const std::vector<std::string> kOperators{"from", "to", "cc", "bcc", "subject", "label", "in", "is", "before", "after",
                                          "older", "newer", "older_than", "newer_than", "has", "filename", "rfc822msgid",
                                          "list", "category"};

// Splits at blanks outside quotes; quotes are removed.
std::vector<std::string> tokens(const std::string& q) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : q) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Gmail writes label names in queries in lower case with blanks and slashes as dashes.
std::string normal_label(std::string_view name) {
    std::string out = codec::lower(name);
    for (char& c : out)
        if (c == ' ' || c == '/' || c == '_') c = '-';
    return out;
}

bool has_label_named(const Account& acc, const StoredMessage& m, const std::string& value) {
    std::string want = normal_label(value);
    for (const auto& id : m.labels) {
        if (normal_label(id) == want) return true;
        if (const Label* l = acc.find_label(id); l && normal_label(l->name) == want) return true;
    }
    return false;
}

// Seconds since 1970 from "1700000000" or "2024/01/31" (also with dashes).
std::optional<std::int64_t> date_value(const std::string& v) {
    if (auto n = codec::parse_u64(v)) return std::int64_t(*n);
    int y = 0, mo = 0, d = 0;
    char s1 = 0, s2 = 0;
    if (std::sscanf(v.c_str(), "%d%c%d%c%d", &y, &s1, &mo, &s2, &d) == 5 && (s1 == '/' || s1 == '-')) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        return std::int64_t(timegm(&tm));
    }
    return std::nullopt;
}

std::optional<std::int64_t> age_seconds(const std::string& v) {
    if (v.size() < 2) return std::nullopt;
    auto n = codec::parse_u64(v.substr(0, v.size() - 1));
    if (!n) return std::nullopt;
    switch (v.back()) {
    case 'd': return std::int64_t(*n) * 86400;
    case 'm': return std::int64_t(*n) * 86400 * 30;
    case 'y': return std::int64_t(*n) * 86400 * 365;
    default: return std::nullopt;
    }
}

bool has_filename(const mime::Part& p, const std::string& value) {
    if (p.parts.empty()) return p.is_attachment && codec::lower(p.filename).find(value) != std::string::npos;
    return std::any_of(p.parts.begin(), p.parts.end(), [&](const mime::Part& c) { return has_filename(c, value); });
}

bool term_matches(const SearchTerm& t, const Account& acc, const StoredMessage& m) {
    auto contains = [&](std::string_view header) { return codec::lower(m.header(header)).find(t.value) != std::string::npos; };
    const std::string& v = t.value;
    if (t.op.empty()) {
        for (const char* h : {"Subject", "From", "To", "Cc"})
            if (contains(h)) return true;
        return m.search_text.find(v) != std::string::npos;
    }
    if (t.op == "from") return contains("From");
    if (t.op == "to") return contains("To") || contains("Cc") || contains("Bcc");
    if (t.op == "cc") return contains("Cc");
    if (t.op == "bcc") return contains("Bcc");
    if (t.op == "subject") return contains("Subject");
    if (t.op == "list") return contains("List-Id");
    if (t.op == "rfc822msgid") return codec::lower(m.message_id_header) == v || "<" + codec::lower(m.message_id_header) + ">" == v;
    if (t.op == "label") return has_label_named(acc, m, v);
    if (t.op == "category") return m.has("CATEGORY_" + codec::lower(v)) || has_label_named(acc, m, "category_" + v);
    if (t.op == "in") {
        if (v == "anywhere") return true;
        if (v == "drafts" || v == "draft") return m.has("DRAFT");
        if (v == "chats") return m.has("CHAT");
        return has_label_named(acc, m, v);
    }
    if (t.op == "is") {
        if (v == "unread") return m.has("UNREAD");
        if (v == "read") return !m.has("UNREAD");
        if (v == "starred") return m.has("STARRED");
        if (v == "important") return m.has("IMPORTANT");
        return has_label_named(acc, m, v);
    }
    if (t.op == "has") {
        if (v == "attachment") return mime::has_attachment(m.payload);
        if (v == "userlabels") return std::any_of(m.labels.begin(), m.labels.end(), [&](const std::string& id) {
            const Label* l = acc.find_label(id);
            return l && !l->system;
        });
        return false;
    }
    if (t.op == "filename") return has_filename(m.payload, v);
    std::int64_t secs = m.internal_date / 1000;
    if (t.op == "before" || t.op == "older") {
        auto d = date_value(v);
        return d && secs < *d;
    }
    if (t.op == "after" || t.op == "newer") {
        auto d = date_value(v);
        return d && secs >= *d;
    }
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (t.op == "older_than") {
        auto a = age_seconds(v);
        return a && secs < now - *a;
    }
    if (t.op == "newer_than") {
        auto a = age_seconds(v);
        return a && secs >= now - *a;
    }
    return false;
}

}  // namespace

std::shared_ptr<SearchQuery> parse_search(const std::string& q) {
    auto out = std::make_shared<SearchQuery>();
    for (auto tok : tokens(q)) {
        if (tok == "AND") continue;
        SearchTerm t;
        if (tok.size() > 1 && tok[0] == '-') {
            t.negate = true;
            tok.erase(0, 1);
        }
        std::size_t colon = tok.find(':');
        std::string op = colon == std::string::npos ? std::string() : codec::lower(tok.substr(0, colon));
        if (!op.empty() && std::find(kOperators.begin(), kOperators.end(), op) != kOperators.end()) {
            t.op = op;
            t.value = codec::lower(tok.substr(colon + 1));
        } else {
            t.value = codec::lower(tok);
        }
        if (t.value.empty()) continue;
        if (!t.negate && (t.op == "in" || t.op == "label") &&
            (t.value == "spam" || t.value == "trash" || t.value == "anywhere"))
            out->names_spam_or_trash = true;
        out->terms.push_back(std::move(t));
    }
    return out;
}

bool matches(const SearchQuery& q, const Account& acc, const StoredMessage& m, const std::vector<std::string>& label_ids,
             bool include_spam_trash) {
    for (const auto& id : label_ids)
        if (!m.has(id)) return false;
    bool listed_spam_trash = std::any_of(label_ids.begin(), label_ids.end(),
                                         [](const std::string& l) { return l == "SPAM" || l == "TRASH"; });
    if (!include_spam_trash && !listed_spam_trash && !q.names_spam_or_trash && (m.has("SPAM") || m.has("TRASH")))
        return false;
    for (const auto& t : q.terms)
        if (term_matches(t, acc, m) == t.negate) return false;
    return true;
}

}  // namespace vantor::testpeer
