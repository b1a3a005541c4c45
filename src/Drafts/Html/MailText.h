#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Text and HTML from mail made safe to stand inside the composer's page.
struct MailText {
    // Plain text as HTML: escaped, line breaks kept as <br>.
    static std::string text_as_html(std::string_view text);
    // Whether the address may stand in a mailto link: one "@", no blanks, controls, quotes or brackets.
    static bool linkable_mail(std::string_view mail);
    // HTML from mail through the allow-list sanitiser; HTML it refuses (too large, too deep, unreadable) is
    // shown as its escaped text. Image sources are kept: the composer's page decides what it loads.
    static std::string safe_quoted_html(std::string_view html);
};

}  // namespace vantor
