/*
 * Turns text and HTML from mail into markup for the composer: HTML goes through the sanitiser, and
 * text, or HTML the sanitiser refuses, is escaped line by line. The mailto check stands apart and
 * changes nothing.
 */
#include "MailText.h"

#include <algorithm>

#include "Content/Html/HtmlSanitizer.h"
#include "Core/Singletons/Log.h"

namespace vantor {

std::string MailText::text_as_html(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Takes the CR of a CRLF, so "a\r\nb" gives "a<br>b".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        append_escaped_html_text(out, line);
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
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // controls; as it is, they are accepted.
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || std::string_view("\"'<>()[]\\,;:`").find(c) != std::string_view::npos;
    });
}

std::string MailText::safe_quoted_html(std::string_view html) {
    auto sanitized = sanitize_mail_html(html, {.allow_remote_images = true});
    if (sanitized) return *sanitized;
    log_warn("quoted html shown as text: " + sanitized.error().message);
    return text_as_html(html);
}

}  // namespace vantor
