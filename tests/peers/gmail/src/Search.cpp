// The search operators of the q parameter.
#include "Codec.h"
#include "ServerImpl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vantor::testpeer {

struct SearchTerm {
    std::string op;     // "" for a free word or phrase
    std::string value;  // lower-cased
};

// The query as Gmail's search box reads it: terms joined by AND (blank), OR, ( ) and { } groups
// and - negation.
struct SearchNode {
    // Only `term` nodes use the term field; the others use children, and `negate` has at most one.
    // The default, an `all` node with no children, matches every message, which is what an empty
    // query needs.
    enum class Kind { term, all, any, negate } kind = Kind::all;
    SearchTerm term;
    std::vector<SearchNode> children;
};

// The flag is set while parsing and read by matches(), which can then decide about spam and trash
// without walking the tree.
struct SearchQuery {
    SearchNode root;
    bool names_spam_or_trash = false;  // in:spam, in:trash, in:anywhere, label:spam...
};

namespace {

// Only these names count as operators before a colon; other words with a colon are searched as
// text. A name added here also needs a branch in term_matches(), which otherwise matches nothing
// for it.
const std::vector<std::string> kOperators{"from", "to", "cc", "bcc", "subject", "label", "in", "is", "before", "after",
                                          "older", "newer", "older_than", "newer_than", "has", "filename", "rfc822msgid",
                                          "list", "category"};

// A word of the query; one with quotes in it is text, never OR, AND, a group mark or a negation, and one that
// opens with a quote ("to: bob") is a phrase, never an operator.
struct Token {
    // The two flags differ when a quote opens inside a word: subject:"a b" is quoted but no
    // phrase, so its operator still works, while "to: bob" in quotes is both and stays plain text.
    std::string text;
    bool quoted = false;
    bool phrase = false;
};

// Words (quotes removed, a quoted run kept whole) and the grouping marks ( ) { } and a leading -.
std::vector<Token> tokens(const std::string& q) {
    std::vector<Token> out;
    Token cur;
    bool in_quotes = false;
    auto flush = [&] {
        // "" is an empty phrase, kept as a word.
        if (!cur.text.empty() || cur.quoted) out.push_back(std::move(cur));
        // The reset is needed after the move, which leaves the two flags set; they would carry
        // over to the next word.
        cur = Token();
    };
    for (std::size_t i = 0; i < q.size(); ++i) {
        char c = q[i];
        if (c == '"') {
            in_quotes = !in_quotes;
            // Only a quote with nothing before it makes a phrase. The test must come before
            // `quoted` is set, or it would never hold.
            if (!cur.quoted && cur.text.empty()) cur.phrase = true;
            cur.quoted = true;
            continue;
        }
        if (in_quotes) {
            cur.text += c;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            flush();
        } else if (c == '(' || c == ')' || c == '{' || c == '}') {
            // "subject:(a b)": the operator stays a word of its own, ending in ':'.
            flush();
            out.push_back({std::string(1, c)});
        } else if (c == '-' && cur.text.empty() && !cur.quoted && i + 1 < q.size() && q[i + 1] != ' ') {
            // A dash is a token of its own only at the start of a word, so "-b" gives two tokens
            // and "a-b" remains one word.
            out.push_back({"-"});
        } else {
            cur.text += c;
        }
    }
    // Ends the last word. A quote left open is accepted here too: the text up to the end of the
    // query becomes one word.
    flush();
    return out;
}

// Gmail writes label names in queries in lower case with blanks and slashes as dashes.
std::string normal_label(std::string_view name) {
    // Underscores become dashes as well. "Work/To Do" and "work-to-do" both come out as
    // "work-to-do", so the result is only good for comparing with another name put through this
    // function.
    std::string out = codec::lower(name);
    for (char& c : out)
        if (c == ' ' || c == '/' || c == '_') c = '-';
    return out;
}

// The label's id is tried before its display name, so labels known by their id, such as INBOX,
// match even if the account has no entry for them.
bool has_label_named(const Account& acc, const StoredMessage& m, const std::string& value) {
    std::string want = normal_label(value);
    for (const auto& id : m.labels) {
        if (normal_label(id) == want) return true;
        if (const Label* l = acc.find_label(id); l && normal_label(l->name) == want) return true;
    }
    return false;
}

// Gmail reads a date in the search box as midnight Pacific time: PDT (UTC-7) from the second
// Sunday of March to the first Sunday of November, PST (UTC-8) otherwise.
std::int64_t pacific_midnight(const std::chrono::year_month_day& date) {
    using namespace std::chrono;
    const sys_days day{date};
    const sys_days dst_start{date.year() / March / Sunday[2]};
    const sys_days dst_end{date.year() / November / Sunday[1]};
    // Clocks change at 2 a.m., after the midnight in question, so the start day itself is still
    // standard time and the end day still summer time. In 2024, March 10 gets 8 hours and November
    // 3 gets 7.
    const bool dst = day > dst_start && day <= dst_end;
    // Local midnight falls later in UTC, so the offset is added: 2024/01/31 becomes 08:00 UTC on
    // that day.
    return (day.time_since_epoch() + hours(dst ? 7 : 8)) / seconds(1);
}

// Seconds since 1970 from "1700000000" (exact) or a date "2024/01/31" (also with dashes, or
// "01/31/2024") at midnight Pacific time.
std::optional<std::int64_t> date_value(const std::string& v) {
    // Tried first, so a bare number is seconds even when it looks like a year: "2024" means 2024
    // seconds after the start of 1970.
    if (auto n = codec::parse_u64(v)) return std::int64_t(*n);
    int a = 0, b = 0, c = 0, used = 0;
    char s1 = 0, s2 = 0;
    // %n stores how many characters were read and isn't counted in the 5. Comparing it with the
    // length rejects trailing text, as in "2024/01/31x".
    if (std::sscanf(v.c_str(), "%d%c%d%c%d%n", &a, &s1, &b, &s2, &c, &used) != 5 || used != int(v.size()))
        return std::nullopt;
    if ((s1 != '/' && s1 != '-') || s2 != s1) return std::nullopt;
    int y = a, m = b, d = c;
    // The year is last only if the first number could be a month and the third is too large for a
    // day: 06/02/2024 gives 6, 2, 2024 and so June 2. Otherwise the year is read first.
    if (a <= 12 && c > 31) y = c, m = a, d = b;  // 06/02/2024
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(unsigned(m)), std::chrono::day(unsigned(d))};
    // The ranges above let 2024/02/30 through; ok() knows the length of each month.
    if (!date.ok()) return std::nullopt;
    return pacific_midnight(date);
}

// Months count as 30 days and years as 365, so "2m" is 5184000 seconds. The value needs at least
// one digit and a unit letter; anything else yields nothing, and the term then matches no message.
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

// Only leaf parts are tested; a container just passes the question on to its children. `value`
// must already be lower case, as term_of() makes it, so "pdf" finds "Report.PDF".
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
        // Searched as stored, without lowering, so search_text has to be lower case already for
        // this to find anything.
        return m.search_text.find(v) != std::string::npos;
    }
    if (t.op == "from") return contains("From");
    // Covers all recipients, so "to:" finds someone who was only copied in.
    if (t.op == "to") return contains("To") || contains("Cc") || contains("Bcc");
    if (t.op == "cc") return contains("Cc");
    if (t.op == "bcc") return contains("Bcc");
    if (t.op == "subject") return contains("Subject");
    if (t.op == "list") return contains("List-Id");
    // The id may be given with or without its angle brackets.
    if (t.op == "rfc822msgid") return codec::lower(m.message_id_header) == v || "<" + codec::lower(m.message_id_header) + ">" == v;
    if (t.op == "label") return has_label_named(acc, m, v);
    if (t.op == "category") return m.has("CATEGORY_" + codec::lower(v)) || has_label_named(acc, m, "category_" + v);
    if (t.op == "in") {
        if (v == "anywhere") return true;
        // The label's id is singular, so the plural needs its own case; a plain label lookup for
        // "drafts" wouldn't match DRAFT.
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
        // Label ids the account doesn't know are not counted as user labels.
        if (v == "userlabels") return std::any_of(m.labels.begin(), m.labels.end(), [&](const std::string& id) {
            const Label* l = acc.find_label(id);
            return l && !l->system;
        });
        return false;
    }
    if (t.op == "filename") return has_filename(m.payload, v);
    // internal_date is in milliseconds, while date_value() and age_seconds() work in seconds.
    std::int64_t secs = m.internal_date / 1000;
    // "before" excludes the given second and "after" includes it, so the two split messages with
    // no gap or overlap. A date that can't be read matches nothing either way.
    if (t.op == "before" || t.op == "older") {
        auto d = date_value(v);
        return d && secs < *d;
    }
    if (t.op == "after" || t.op == "newer") {
        auto d = date_value(v);
        return d && secs >= *d;
    }
    // Read at matching time, not at parsing time, so a stored query keeps its age limits relative
    // to the present.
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

namespace {

bool is_operator(const std::string& op) { return std::find(kOperators.begin(), kOperators.end(), op) != kOperators.end(); }

// A word inside an operator's group, or a phrase, is taken whole and not looked at for a colon: in
// "subject:(to:bob)" the text "to:bob" is sought in the subject.
SearchTerm term_of(const std::string& word, const std::string& op_hint, bool phrase) {
    SearchTerm t;
    if (!op_hint.empty() || phrase) {
        t.op = op_hint;
        t.value = codec::lower(word);
        return t;
    }
    std::size_t colon = word.find(':');
    // Without a colon `op` is empty and is_operator() fails, which also keeps `colon + 1` from
    // being evaluated on npos, where it would wrap to 0.
    std::string op = colon == std::string::npos ? std::string() : codec::lower(word.substr(0, colon));
    // Unknown operators and operators without a value are searched as the text they are.
    if (is_operator(op) && colon + 1 < word.size()) {
        t.op = op;
        t.value = codec::lower(word.substr(colon + 1));
    } else {
        t.value = codec::lower(word);
    }
    return t;
}

// A recursive descent parser: sequence() reads terms up to a closing mark, and unary() reads one
// term, going back into sequence() for a group. Both advance the shared position pos_, so one
// object parses one query, once.
class Parser {
public:
    Parser(std::vector<Token> toks, SearchQuery& q) : toks_(std::move(toks)), q_(q) {}

    SearchNode parse() {
        // At the top level sequence() also stops at a closing mark that nothing opened. The loop
        // below takes that mark as a word, which moves pos_ on and so ensures it ends. "a ) b"
        // thus requires all three.
        SearchNode n = sequence("", "", false);
        // A stray closing mark is text, as Gmail reads it.
        while (pos_ < toks_.size()) {
            SearchNode rest = sequence("", "", false);
            if (pos_ < toks_.size()) rest.children.push_back(leaf(toks_[pos_++], ""));
            n.children.push_back(std::move(rest));
        }
        return n;
    }

private:
    // At the operator or mark `t`: a quoted word never is one.
    bool at(const std::string& t) const { return pos_ < toks_.size() && !toks_[pos_].quoted && toks_[pos_].text == t; }

    static SearchNode leaf(const Token& word, const std::string& op) {
        SearchNode n;
        n.kind = SearchNode::Kind::term;
        n.term = term_of(word.text, op, word.phrase);
        return n;
    }

    // Terms up to `close` (or the end): AND of OR-chains, or (in braces) OR of all.
    SearchNode sequence(const std::string& close, const std::string& op, bool any) {
        SearchNode all;
        all.kind = any ? SearchNode::Kind::any : SearchNode::Kind::all;
        // Inside a group only its own closing mark ends it: a "}" within ( ) is read as a word.
        // Running out of tokens ends any group.
        auto at_end = [&] { return pos_ >= toks_.size() || (close.empty() ? at(")") || at("}") : at(close)); };
        while (!at_end()) {
            if (at("AND")) {
                ++pos_;
                continue;
            }
            SearchNode first = unary(op);
            // OR binds tighter than the implied AND: "a OR b c" reads as (a OR b) and c.
            if (at("OR")) {
                SearchNode either;
                either.kind = SearchNode::Kind::any;
                either.children.push_back(std::move(first));
                while (at("OR")) {
                    ++pos_;
                    // An OR with nothing after it is dropped, so "a OR" means the same as "a".
                    if (pos_ >= toks_.size() || (!close.empty() && at(close))) break;
                    either.children.push_back(unary(op));
                }
                all.children.push_back(std::move(either));
            } else {
                all.children.push_back(std::move(first));
            }
        }
        // A group that was never closed is accepted as ending with the query.
        if (!close.empty() && at(close)) ++pos_;
        return all;
    }

    SearchNode unary(const std::string& op) {
        if (at("-")) {
            ++pos_;
            // Tracks whether an odd number of negations surrounds the current term, and is flipped
            // back once the operand is read. "-in:spam" therefore doesn't count as asking for
            // spam, but "-(-in:spam)" does.
            negated_ = !negated_;
            SearchNode n;
            n.kind = SearchNode::Kind::negate;
            if (pos_ < toks_.size()) n.children.push_back(unary(op));
            negated_ = !negated_;
            return n;
        }
        if (at("(")) {
            ++pos_;
            return sequence(")", op, false);
        }
        if (at("{")) {
            ++pos_;
            return sequence("}", op, true);
        }
        // Reads without a bounds check, so callers must make sure a token is left. The reference
        // stays valid through the recursion because toks_ isn't changed after construction.
        const Token& token = toks_[pos_++];
        const std::string& word = token.text;
        // "subject:(a b)" and "from:{x y}": the operator applies to every word of the group.
        if (op.empty() && !token.quoted && word.size() > 1 && word.back() == ':' && is_operator(codec::lower(word.substr(0, word.size() - 1))) &&
            (at("(") || at("{"))) {
            // The operator is handed down and becomes the op of each word in the group. In
            // "from:{x y}" either sender will do, in "subject:(a b)" both words are required.
            std::string inner = codec::lower(word.substr(0, word.size() - 1));
            bool any = at("{");
            ++pos_;
            return sequence(any ? "}" : ")", inner, any);
        }
        SearchNode n = leaf(token, op);
        const SearchTerm& t = n.term;
        // Testing the finished term rather than the raw word also catches the group form, such as
        // "in:(spam unread)".
        if (!negated_ && (t.op == "in" || t.op == "label") &&
            (t.value == "spam" || t.value == "trash" || t.value == "anywhere"))
            q_.names_spam_or_trash = true;
        return n;
    }

    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    bool negated_ = false;
    // Held by reference to set the spam flag, so the query must outlive the parser.
    SearchQuery& q_;
};

// A node without children matches in all three group kinds, so leftovers such as "{}" or a lone
// dash don't restrict the result. For `any` this needs its own test, since any_of over nothing is
// false.
bool node_matches(const SearchNode& n, const Account& acc, const StoredMessage& m) {
    switch (n.kind) {
    case SearchNode::Kind::term: return term_matches(n.term, acc, m);
    case SearchNode::Kind::negate: return n.children.empty() || !node_matches(n.children.front(), acc, m);
    case SearchNode::Kind::all:
        return std::all_of(n.children.begin(), n.children.end(), [&](const SearchNode& c) { return node_matches(c, acc, m); });
    case SearchNode::Kind::any:
        return n.children.empty() ||
               std::any_of(n.children.begin(), n.children.end(), [&](const SearchNode& c) { return node_matches(c, acc, m); });
    }
    return false;
}

}  // namespace

std::shared_ptr<SearchQuery> parse_search(const std::string& q) {
    auto out = std::make_shared<SearchQuery>();
    // The parser gets *out to set the flag while it builds the tree, which is then stored as the
    // root in the same object.
    out->root = Parser(tokens(q), *out).parse();
    return out;
}

bool matches(const SearchQuery& q, const Account& acc, const StoredMessage& m, const std::vector<std::string>& label_ids,
             bool include_spam_trash) {
    // The message must carry all the label ids, whatever the query says.
    for (const auto& id : label_ids)
        if (!m.has(id)) return false;
    bool listed_spam_trash = std::any_of(label_ids.begin(), label_ids.end(),
                                         [](const std::string& l) { return l == "SPAM" || l == "TRASH"; });
    // Spam and trash stay hidden unless the caller includes them, lists one of the two labels, or
    // the query names them. Naming either one lifts the block for both; the label and query tests
    // still narrow the result.
    if (!include_spam_trash && !listed_spam_trash && !q.names_spam_or_trash && (m.has("SPAM") || m.has("TRASH")))
        return false;
    return node_matches(q.root, acc, m);
}

}  // namespace vantor::testpeer
