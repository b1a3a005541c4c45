/*
 * Builds the placeholder values that fill a message's header in the page templates. header_values
 * reads the message, has addresses_html render the sender and each recipient list through small
 * address templates, and returns a list of placeholder and text pairs. fill_message_header fills a
 * template with that list at once, while a caller with more placeholders can take the list and
 * append to it first. Text from the message is escaped before it enters the list, so it must not
 * be escaped again later.
 */
#include <chrono>

#include "Content/Html/HtmlEscape.h"
#include "Core/Utilities/DateFormatter.h"
#include "Platform/Foundation/Localization.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/PageFiles.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {
// Strips only spaces and tabs; blank text gives an empty string. For " \tAnn " first is 2 and last
// is 4, so three characters are kept.
std::string trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// ICU formatters are not for two threads at once: each render thread keeps its own.
std::string formatted(std::chrono::system_clock::time_point date, bool header) {
    // Built on a thread's first call and reused by its later ones.
    thread_local DateFormatter plain =
        DateFormatter::with_styles(DateFormatter::Style::medium_style, DateFormatter::Style::medium_style);
    thread_local DateFormatter relative =
        DateFormatter::with_styles(DateFormatter::Style::long_style, DateFormatter::Style::long_style, true);
    return header ? relative.format(date) : plain.format(date);
}

// Takes the list by value, so sorting does not disturb the caller's own.
std::vector<std::shared_ptr<CVTAddress>> list_of(std::vector<std::shared_ptr<CVTAddress>> addresses) {
    // The relation has no order of its own: mail order of first appearance is not stored, so mail address order.
    std::sort(addresses.begin(), addresses.end(), [](const auto& a, const auto& b) {
        // Compares bytes, so "Zoe@x" comes before "amy@x", and an address without mail counts as
        // empty and comes first. The order of equal mails is not fixed.
        return a->mail().value_or("") < b->mail().value_or("");
    });
    return addresses;
}
}  // namespace

// Fills the template once for each address and joins the results; an empty list gives an empty
// string. The short form shows one thing, the name or else the mail, and the long form shows both.
std::string CVTHtmlRenderUtility::addresses_html(const std::vector<std::shared_ptr<CVTAddress>>& addresses,
                                                 std::string_view address_template, bool short_form) {
    std::string out;
    for (const auto& address : addresses) {
        std::string display;
        if (short_form) {
            auto name = address->fullName().value_or("");
            // A name of only spaces or tabs counts as missing, so the mail is shown instead of a
            // blank.
            if (!trimmed(name).empty()) {
                display = name;
            } else if (auto mail = address->mail(); mail && !mail->empty()) {
                display = *mail;
            } else {
                display = _("Unknown");
            }
            display = escape_html_text(display);
        } else {
            std::string whole = address->fullName().value_or("");
            if (auto mail = address->mail(); mail && !mail->empty()) whole += " <" + *mail + ">";
            display = trimmed(escape_html_text(whole));
        }
        // The id goes into an attribute and the name into text, so each has its own escaping;
        // display is already escaped here.
        out += fill_template(address_template, {{"#ADDRESSGUID#", escape_html_attribute(address->zguid().value_or(""))},
                                                {"#ADDRESS#", display}});
    }
    return out;
}

// A null message throws before anything is read.
TemplateValues CVTHtmlRenderUtility::header_values(const CVTMessage* message, bool header_only, bool can_toggle) {
    if (!message) throw CVTError(data_error::missing_message);
    auto& html = CVTHtmlManager::shared();
    std::string short_template = html.template_html(html_template_kind::message_address);
    std::string header_template = html.template_html(html_template_kind::message_header_address);
    std::vector<std::shared_ptr<CVTAddress>> from;
    // A message without a sender leaves the list empty, and both sender placeholders become empty
    // text.
    if (auto sender = message->from()) from.push_back(sender);
    auto to = list_of(message->to());
    auto cc = list_of(message->cc());
    // Without a date both date values are empty strings; otherwise the same moment is written in
    // two styles, one for each placeholder.
    auto date = message->date();
    TemplateValues values{
        {"#FROM_LABEL#", escape_html_text(_("From"))},
        {"#TO_LABEL#", escape_html_text(_("To"))},
        {"#CC_LABEL#", escape_html_text(_("Cc"))},
        {"#BCC_LABEL#", escape_html_text(_("Bcc"))},
        {"#DATE_LABEL#", escape_html_text(_("Date"))},
        {"#SUBJECT_LABEL#", escape_html_text(_("Subject"))},
        {"#SAVE_ALL_ATTACHMENTS#", escape_html_text(_("Save All Attachments"))},
        {"#REPLY_LABEL#", escape_html_text(_("Reply"))},
        {"#REPLY_ALL_LABEL#", escape_html_text(_("Reply All"))},
        {"#FORWARD_LABEL#", escape_html_text(_("Forward"))},
        {"#FROMX#", addresses_html(from, short_template, true)},
        {"#FROMX_HEADER#", addresses_html(from, header_template, false)},
        {"#TOX#", addresses_html(to, short_template, true)},
        {"#TOX_HEADER#", addresses_html(to, header_template, false)},
        {"#CCX#", addresses_html(cc, short_template, true)},
        {"#CCX_HEADER#", addresses_html(cc, header_template, true)},
        {"#CCX_HEADER_STYLE#", cc.empty() ? "display:none;" : ""},
        {"#TITLEX#", escape_html_text(message->subject().value_or(""))},
        {"#DATEX#", date ? escape_html_text(formatted(*date, false)) : ""},
        {"#DATEX_HEADER#", date ? escape_html_text(formatted(*date, true)) : ""},
        {"#SNIPPETX#", escape_html_text(message->snippet().value_or(""))},
    };
    // The values below serve the full message block, so a template filled with header_only set
    // must not count on them.
    if (header_only) return values;
    bool starred = message->starred() == 1;
    // Written with "_" for "-", the same form set_page_attachment uses, so the page can match the
    // two ids.
    values.emplace_back("#MESSAGEGUID#", escape_html_attribute(page_files::page_form(message->zguid().value_or(""))));
    // This key is the icon's file name as it stands in the template, not a "#" placeholder. It is
    // added only for a starred message; otherwise the template keeps its plain star.
    if (starred) values.emplace_back("icons8-star.svg", "icons8-star-selected.svg");
    values.emplace_back("#STARRED_OPACITY#", starred ? "opacity: 1" : "opacity: 0.2");
    // Counts every attachment of the message, external ones included.
    values.emplace_back("#ATTACHMENTSCOUNTX#", std::to_string(message->attachments().size()));
    values.emplace_back("#CAN_TOGGLE#", can_toggle ? "1" : "0");
    return values;
}

std::string CVTHtmlRenderUtility::fill_message_header(const CVTMessage* message, std::string_view template_text,
                                                      bool header_only, bool can_toggle) {
    return fill_template(template_text, header_values(message, header_only, can_toggle));
}

}  // namespace vantor
