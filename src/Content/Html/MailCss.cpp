#include "MailCss.h"

#include <array>

#include "Content/Html/MailUrls.h"

namespace vantor::mail_css {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = lower(text[i]);
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Escapes would let any of the words below, or url itself, be spelt so no plain search finds it; the rest load
// or run things a url() check would not see.
bool has_unsafe_construct(const std::string& css) {
    static constexpr std::array<std::string_view, 12> words{
        "\\", "@import", "expression", "behavior", "binding", "image-set", "image(", "cross-fade", "element(",
        "javascript:", "vbscript:", "</"};
    for (auto word : words)
        if (css.find(word) != std::string::npos) return true;
    return false;
}
}  // namespace

std::optional<std::string> filtered(std::string_view css, bool allow_remote_images) {
    auto low = lowered(css);
    if (has_unsafe_construct(low)) return std::nullopt;
    std::string out;
    out.reserve(css.size());
    std::size_t at = 0;
    for (;;) {
        auto start = low.find("url(", at);
        if (start == std::string::npos) break;
        out.append(css.substr(at, start - at));
        std::size_t i = start + 4;
        while (i < css.size() && is_blank(css[i])) ++i;
        std::string_view target;
        if (i < css.size() && (css[i] == '"' || css[i] == '\'')) {
            auto close = css.find(css[i], i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            target = css.substr(i + 1, close - i - 1);
            i = close + 1;
            while (i < css.size() && is_blank(css[i])) ++i;
            if (i >= css.size() || css[i] != ')') return std::nullopt;
        } else {
            auto close = css.find(')', i);
            if (close == std::string_view::npos) return std::nullopt;
            target = css.substr(i, close - i);
            i = close;
        }
        auto kept = mail_urls::image(target, allow_remote_images);
        bool writable = kept && kept->find_first_of("\"'()\n\r\f") == std::string::npos;
        if (writable) {
            out += "url(\"";
            out += *kept;
            out += "\")";
        } else {
            out += "none";
        }
        at = i + 1;
    }
    out.append(css.substr(at));
    // The cleaned URLs lost their tabs and line breaks and a dropped one became "none", so the result can spell
    // what the input only split ("</" closing a style element, "expressio" + "none"): it is checked again.
    if (has_unsafe_construct(lowered(out))) return std::nullopt;
    return out;
}

std::string without_importance(std::string_view css) {
    constexpr std::string_view important = "important";
    std::string out;
    out.reserve(css.size());
    for (std::size_t at = 0; at < css.size();) {
        if (css[at] != '!') {
            out += css[at++];
            continue;
        }
        std::size_t word = at + 1;
        while (word < css.size() && is_blank(css[word])) ++word;
        at = word + important.size() <= css.size() && lowered(css.substr(word, important.size())) == important
                 ? word + important.size()
                 : at + 1;
    }
    return out;
}

}  // namespace vantor::mail_css
