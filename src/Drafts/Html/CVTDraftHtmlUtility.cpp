/*
 * Builds the HTML a composer opens with from the fields of a content bag. draft_html picks the
 * layout by composer type and joins the signature block with a message body where the layout has
 * one; replies and forwards go through reply_html, which adds the header line and the quote.
 * Message bodies pass through normalized_html, which repairs image sources, strips document-level
 * markup and then sanitises, in that order. The bag is only read, so the same bag can be rendered
 * again.
 */
#include "CVTDraftHtmlUtility.h"

#include <optional>
#include <regex>
#include <string_view>

#include "Content/Parsing/CVTAddressUtility.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/DateFormatter.h"
#include "Core/Utilities/StringHelpers.h"
#include "Content/Html/HtmlEscape.h"
#include "Drafts/Html/MailText.h"
#include "Drafts/Signatures/CVTSignatureUtility.h"
#include "Platform/Foundation/AsciiCase.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTSignature.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

const std::regex& image_tag() {
    // Group 1 is the attribute text up to the first ">"; repair_image_sources uses its position to
    // map offsets back into the whole html.
    static const std::regex pattern("<img([^>]+)>", std::regex::icase);
    return pattern;
}

}  // namespace

CVTComposerContentBag CVTComposerContentBag::init_sender(std::shared_ptr<CVTAccount> sender,
                                                         std::shared_ptr<CVTSignature> signature) {
    CVTComposerContentBag bag;
    // Looked up before sender is moved from below. With neither a signature nor a sender this
    // stays null, and signature_div then gives an empty block.
    if (!signature && sender) signature = CVTSignatureUtility::default_signature(*sender);
    bag.sender = std::move(sender);
    bag.signature = std::move(signature);
    return bag;
}

// The wrapper div is returned even with nothing in it: without a sender, with signatures switched
// off for the account, without a signature, or when there is no text for the style.
std::string CVTDraftSignatureUtility::signature_div(const CVTComposerContentBag& bag) {
    std::string content;
    if (bag.sender && bag.sender->useSignature() > 0 && bag.signature) {
        if (auto text = CVTSignatureUtility::signature_text(*bag.signature, bag.composer_stylex)) {
            // A signature's HTML comes from Gmail's send-as settings: outside input like any quoted mail.
            content = bag.composer_stylex == composer_style::plain ? MailText::text_as_html(*text)
                                                                   : MailText::safe_quoted_html(*text);
        }
    }
    return "<div class=\"gmail_signature\">" + content + "</div>";
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Where the value of the tag's own src attribute lies in its attribute text, walked attribute by attribute so a
// "src=" inside another name (data-src) or inside another attribute's quoted value is not taken for it.
struct SourceValue {
    // A half-open range. For a quoted value it takes in the quotes themselves.
    std::size_t at = 0, end = 0;
    bool quoted = false;
};
// Returns the first src, or nothing. In "data-src=x src=a.png" the walk reads data-src with the
// value x, goes on, and returns at 15, end 20 for the second attribute.
std::optional<SourceValue> image_source(std::string_view attributes) {
    std::size_t i = 0;
    const std::size_t n = attributes.size();
    while (i < n) {
        while (i < n && (is_blank(attributes[i]) || attributes[i] == '/')) ++i;
        std::size_t name_at = i;
        while (i < n && !is_blank(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
        std::string_view name = attributes.substr(name_at, i - name_at);
        while (i < n && is_blank(attributes[i])) ++i;
        // Blanks after the name are already skipped, so "src = a" still has a value. Otherwise i
        // stands on the next name, a slash or the end, and the outer loop goes on from there.
        if (i >= n || attributes[i] != '=') continue;  // an attribute without a value
        ++i;
        while (i < n && is_blank(attributes[i])) ++i;
        // at equals n when the text ends right after the equals sign; repair_image_sources leaves
        // such a tag alone.
        SourceValue value{.at = i};
        if (i < n && (attributes[i] == '"' || attributes[i] == '\'')) {
            auto close = attributes.find(attributes[i], i + 1);
            value.quoted = true;
            // A quote that does not close takes the rest of the text as its value, so nothing
            // behind it is read as another attribute.
            i = close == std::string_view::npos ? n : close + 1;
        } else {
            while (i < n && !is_blank(attributes[i])) ++i;
        }
        value.end = i;
        if (ascii_lower(name) == "src") return value;
    }
    return std::nullopt;
}

}  // namespace

// Copies html through and rewrites only unquoted src values; copied is the offset up to which the
// input has been dealt with. In "<img src=a.png>" the attribute text starts at 4 and the value
// spans 5 to 10 within it, so html up to 9 is copied, "a.png" is written in quotes, and copying
// resumes at 14. With nothing to repair, the last append copies the whole input.
std::string CVTDraftHtmlUtility::repair_image_sources(const std::string& html) {
    std::string out;
    std::size_t copied = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), image_tag()), end; it != end; ++it) {
        const auto& tag = *it;
        std::size_t attributes_at = static_cast<std::size_t>(tag.position(1));
        std::string attributes = tag.str(1);
        auto source = image_source(attributes);
        if (!source || source->quoted || source->at >= attributes.size()) continue;
        std::size_t value_at = source->at;
        std::size_t value_end = source->end;
        // The slash of a self-closing tag stays outside the quotes: "<img src=a.png/>" gives the
        // value a.png. A value that is only "/" is kept.
        if (value_end == attributes.size() && value_end > value_at + 1 && attributes[value_end - 1] == '/') --value_end;
        std::string value = attributes.substr(value_at, value_end - value_at);
        // Drops the closing quote of a value that lacks its opening one, as in src=a.png". Quotes
        // further inside become %22, since they would end the attribute now being quoted.
        if (!value.empty() && value.back() == '"') value.pop_back();
        replace_all(value, "\"", "%22");
        out.append(html, copied, attributes_at + value_at - copied);
        out += "\"" + value + "\"";
        copied = attributes_at + value_end;
    }
    out.append(html, copied, std::string::npos);
    return out;
}

// HTML wins over text, and an empty string counts as absent. With neither, the result is empty and
// not HTML, so normalized_html takes its text branch.
CVTComposerContentRender CVTDraftHtmlUtility::render_content(const std::optional<std::string>& text,
                                                             const std::optional<std::string>& html) {
    if (html && !html->empty()) return {repair_image_sources(*html), true};
    if (text && !text->empty()) return {*text, false};
    return {};
}

std::string CVTDraftHtmlUtility::normalized_html(const std::optional<std::string>& text,
                                                 const std::optional<std::string>& html, bool keep_bare) {
    auto render = render_content(text, html);
    std::string content = render.content;
    if (render.is_html) {
        // The body ends up inside elements of the composer's page, where document-level tags have
        // no place.
        for (const char* tag : {"!DOCTYPE", "html", "/html", "head", "/head", "meta"}) content = clean_tag(tag, content);
        content = clean_tag_till_closure("title", content);
        const std::string proxied = std::string("src=\"https://") + image_proxy_host + "https";
        // Applied in table order, each to the result of the one before. The forms of height:100%
        // with a semicolon come before those without; the other way round, the semicolon would be
        // left behind.
        const std::pair<std::string, std::string> replacements[] = {
            {"height=\"100%\"", ""},    {"height= \"100%\"", ""}, {"height =\"100%\"", ""}, {"height:auto;", ""},
            {"height:100%;", ""},       {"height: 100%;", ""},    {"height:100%", ""},      {"height: 100%", ""},
            {"target=\n", "target="},   {"href=\n", "href="},     {"src=\n", "src="},       {"src=\"%20", "src=\""},
            {"href=\"3D&quot;", "href="}, {"href=\"3d&quot;", "href="}, {proxied, "src=\"https"}, {proxied, "src=\"https"},
            {"target=\"_blank\"", ""},  {"target='_blank'", ""},  {"min-height", ""}};
        for (const auto& [from, to] : replacements) replace_all(content, from, to);
        // Runs after the replacements, so the sanitiser judges the markup as they left it.
        content = MailText::safe_quoted_html(content);
    } else {
        content = MailText::text_as_html(content);
    }
    if (keep_bare) return content;
    return "<div class=\"vantor_container_class\"><div class=\"vantor_content_class\">" + content + "</div></div>";
}

std::string CVTDraftHtmlUtility::reply_html(const CVTComposerContentBag& bag) {
    std::string q = normalized_html(bag.text, bag.html, false);
    q = clean_tag_till_closure("style", q);
    q = clean_tag_till_closure("title", q);
    // Body tags are not in normalized_html's list, so they are taken off here before the quote is
    // wrapped.
    q = clean_tag("body", q);
    q = clean_tag("/body", q);
    // Nothing of the quoted body's own attributes is carried onto our elements.
    std::string quote = "<blockquote type=\"cite\" class=\"blockquote_class\"><div>" + q + "</div></blockquote>";

    auto from = bag.reply_message ? bag.reply_message->from() : nullptr;
    std::string name = from ? CVTAddressUtility::display_name(from.get(), false) : "";
    std::string mail = from ? from->mail().value_or("") : "";
    // Without a reply message, or when it has no date, the header carries the current time.
    auto date = bag.reply_message && bag.reply_message->date() ? *bag.reply_message->date()
                                                                : std::chrono::system_clock::now();
    using Style = DateFormatter::Style;
    std::string day = DateFormatter::with_styles(Style::long_style, Style::none).format(date);
    std::string time = DateFormatter::with_styles(Style::none, Style::medium_style).format(date);
    // An address that may not stand in a mailto link is shown as plain escaped text. Both forms
    // end in a blank because the template runs "%swrote" together.
    std::string link = MailText::linkable_mail(mail) ? "(<a href=\"mailto:" + escape_html_attribute(mail) + "\">" +
                                                           escape_html_attribute(mail) + "</a>) "
                                                     : "(" + escape_html_attribute(mail) + ") ";
    // TRANSLATORS: the line above a quoted reply: the day, the time, the sender's name and address.
    std::string wrote = escape_html_text(_("On %s at %s, %s%swrote"));
    // The template is escaped before it is filled, and link goes in as it is because it is already
    // markup; escaping the finished line would show the anchor's tags to the reader.
    std::string header = "<br/><p class=\"vantor_reply_on_div\">" +
                         fill_text(wrote, {escape_html_attribute(day), escape_html_attribute(time),
                                           escape_html_attribute(name), link});
    // initial_text replaces both the header and the quote; the signature block still comes first.
    std::string body = bag.initial_text ? *bag.initial_text : header + quote;
    return CVTDraftSignatureUtility::signature_div(bag) + "<br/>" + body;
}

std::string CVTDraftHtmlUtility::draft_html(const CVTComposerContentBag& bag) {
    switch (bag.composer_typex) {
        case composer_type::new_message:
        // Text and html in the bag are not used for these two types.
        case composer_type::url: return "<br><br/> " + CVTDraftSignatureUtility::signature_div(bag) + "<br/>";
        case composer_type::reply:
        case composer_type::reply_all:
        case composer_type::forward: return "<br>" + reply_html(bag);
        // The editor gets the body alone, without signature, leading break or container divs.
        case composer_type::editor: return normalized_html(bag.text, bag.html, true);
        case composer_type::mail_to:
            return "<br>" + CVTDraftSignatureUtility::signature_div(bag) + "<br/>" + normalized_html(bag.text, bag.html, false);
        case composer_type::custom:
            // custom_html takes the place of the signature block as well.
            return "<br>" + (bag.custom_html ? *bag.custom_html : CVTDraftSignatureUtility::signature_div(bag) + "<br/>");
    }
    return {};
}

}  // namespace vantor
