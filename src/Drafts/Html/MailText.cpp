#include "MailText.h"

#include <algorithm>

namespace vantor {

std::string MailText::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string MailText::text_as_html(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += escaped(line);
        if (end == std::string_view::npos) break;
        out += "<br>";
        start = end + 1;
    }
    return out;
}

bool MailText::linkable_mail(std::string_view mail) {
    if (mail.empty() || mail.size() > 320 || std::count(mail.begin(), mail.end(), '@') != 1) return false;
    if (mail.front() == '@' || mail.back() == '@') return false;
    return std::none_of(mail.begin(), mail.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || std::string_view("\"'<>()[]\\,;:`").find(c) != std::string_view::npos;
    });
}

std::string MailText::quoted_html_as_text(std::string_view html) {
    return text_as_html(html);
}

}  // namespace vantor
