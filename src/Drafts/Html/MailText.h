#pragma once
#include <string>
#include <string_view>

namespace vantor {

// Text from mail made safe to stand inside our own HTML.
struct MailText {
    // &, <, >, " and ' as character references: for element text and quoted attribute values alike.
    static std::string escaped(std::string_view text);
    // Plain text as HTML: escaped, line breaks kept as <br>.
    static std::string text_as_html(std::string_view text);
    // Whether the address may stand in a mailto link: one "@", no blanks, controls, quotes or brackets.
    static bool linkable_mail(std::string_view mail);
    // HTML from mail made safe for the composer's page. The allow-list sanitiser is not part of this build
    // yet, so the HTML is shown as its escaped text: nothing of it can act.
    static std::string quoted_html_as_text(std::string_view html);
};

}  // namespace vantor
