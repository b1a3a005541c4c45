/*
 * Turns one stored message into the HTML the reader shows. html_for_message sanitises the mail's
 * HTML, points its "cid:" references at files copied into the page folder and boxes the result in
 * a shadow root; without usable HTML it escapes plain text instead. message_html then fills the
 * message template with that content and the header values. PreparedBodies can sanitise many
 * messages in parallel beforehand: build it first, with the same remote-image and quote choices,
 * then pass it in. Both paths share SanitizedBodyCache, so each can reuse bodies the other kept.
 */
#include "Content/Html/HtmlSanitizer.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/PageFiles.h"
#include "Reader/Render/SanitizedBodyCache.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Files/SafeFileName.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace fs = std::filesystem;

namespace {

// Positions are byte offsets into the string that was searched, so they hold only until the text
// before them is edited.
struct Reference {
    std::size_t at = 0;      // where "cid:" starts
    std::size_t length = 0;  // "cid:" and the key
    bool closes_attribute = false;
};

// The sanitiser writes every attribute in double quotes and escapes its value, and every CSS url() quoted, so
// a reference is "cid:" and the key, closed by a quote (an escaped one inside a style attribute); only a whole
// attribute value (src="cid:...") is an element the id can go on.
std::vector<Reference> references(const std::string& html, const std::string& key) {
    std::vector<Reference> found;
    // The key is escaped as the sanitiser escaped the attribute; otherwise an id containing "&"
    // would not match.
    std::string needle = "cid:" + escape_html_attribute(key);
    for (auto at = html.find(needle); at != std::string::npos; at = html.find(needle, at + needle.size())) {
        auto end = at + needle.size();
        // Testing at first keeps at - 2 from wrapping below zero when the match is at the very
        // start.
        bool starts_attribute = at >= 2 && html.compare(at - 2, 2, "=\"") == 0;
        // Demanding the closing quote keeps the key "img1" from matching the front of "cid:img10".
        if (html.compare(end, 1, "\"") == 0) found.push_back({at, needle.size(), starts_attribute});
        else if (html.compare(end, 6, "&quot;") == 0) found.push_back({at, needle.size(), false});
    }
    return found;
}
}  // namespace

// Folds each run of lines starting with ">" into one details element. Deeper levels such as ">>"
// belong to the same run, and the ">" itself stays in the text.
std::string CVTHtmlRenderUtility::plain_text_to_html(std::string_view text) {
    std::string out = "<div class=\"vr-plain\">";
    bool in_quote = false;
    std::size_t at = 0;
    // The "<=" gives the empty rest after a final newline its own pass: "> a\n" has a second,
    // empty line, which closes the quote. Empty text also gets one pass and yields an empty div.
    while (at <= text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        bool quoted = line.starts_with(">");
        if (quoted && !in_quote) out += "<details class=\"vr-quote\"><summary class=\"vr-quote-toggle\">\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2</summary>";
        // Closed at the start of the next unquoted line, so for ">a\nb" the newline after ">a"
        // still lies inside the details element and "b" lies outside.
        if (!quoted && in_quote) out += "</details>";
        in_quote = quoted;
        append_escaped_html_text(out, line);
        if (end < text.size()) out += '\n';
        at = end + 1;
    }
    // Text whose last line is quoted has no later line to close the element.
    if (in_quote) out += "</details>";
    out += "</div>";
    return out;
}

// Works through the attachments one by one, editing html as it goes, so each search sees the
// earlier replacements. An attachment that fails is logged and skipped, and the others still go
// through. With copy_files false the disk is not looked at and references become plain file URLs.
std::string CVTHtmlRenderUtility::replace_internal_attachments(
    std::string html, const fs::path& folder, const std::vector<std::shared_ptr<CVTAttachment>>& attachments,
    std::string* blocks, bool copy_files) {
    for (const auto& attachment : attachments) {
        auto zguid = attachment->zguid();
        // The zguid is needed for the element's id and for the image block, so an attachment
        // without one is left out.
        if (!zguid) continue;
        // Names stored before bidirectional controls were dropped show without them too.
        std::string name = without_bidi_controls(attachment->name().value_or(CVTFolderUtility::localized("Unknow")));
        std::string file_name = page_files::safe_name(name);
        std::string reference = page_files::file_url(file_name);
        try {
            if (copy_files) {
                fs::path source = CVTPathUtility::attachment_path(*attachment);
                fs::path destination = folder / file_name;
                std::error_code ec;
                if (fs::exists(source, ec)) {
                    // A file already in the page folder under this name is kept, so showing the
                    // page again copies nothing.
                    if (!fs::exists(destination, ec)) {
                        fs::copy_file(source, destination, ec);
                        if (ec) throw CVTError::platform(error_domain::file, ec.value(), ec.message());
                    }
                    // The file exists but is not marked as downloaded, so the page shows the
                    // spinner in its place.
                    if (attachment->downloaded() == 0) reference = page_files::spinner_path;
                } else {
                    log_warn("missing internal attachment " + source.string());
                    reference = page_files::spinner_path;
                }
            }
        } catch (const std::exception& failure) {
            log_error("cycling internal attachment " + name + " " + failure.what());
            // Leaves this attachment's "cid:" references in the mail as they were.
            continue;
        }
        std::string key = attachment->contentId().value_or("cid");
        auto found = references(html, key);
        // Mail that does not refer to the content id may still refer to the attachment by its safe
        // file name.
        if (found.empty()) found = references(html, file_name);
        if (found.empty()) {
            auto uti = attachment->uti().value_or("");
            // Nothing in the mail shows this attachment, so it gets a block of its own, unless it
            // is a text type or the caller passed no blocks.
            if (blocks && !uti.starts_with("text")) {
                try {
                    *blocks += image_attachment_html(*zguid, name, reference);
                } catch (const std::exception& failure) {
                    log_error("cycling internal attachment " + name + " " + failure.what());
                }
            }
            continue;
        }
        // Back to front, so the earlier positions still hold; the first reference carries the id the reader
        // updates once the file is there.
        std::string escaped = escape_html_attribute(reference);
        for (std::size_t i = found.size(); i-- > 0;) {
            const auto& ref = found[i];
            // The replacement stops short of a closing quote because the mail's own one follows
            // it. With reference "a.png" and zguid "1-2", src="cid:k" becomes src="a.png"
            // id="ATTACH_1_2".
            std::string replacement = escaped;
            if (i == 0 && ref.closes_attribute)
                replacement += "\" id=\"ATTACH_" + escape_html_attribute(page_files::page_form(*zguid));
            html.replace(ref.at, ref.length, replacement);
        }
    }
    return html;
}

// The mail goes in unescaped, so callers must pass sanitised HTML. The style sheet and inline
// styles are repeated inside the template because the document's own styles do not reach into a
// shadow tree.
std::string CVTHtmlRenderUtility::mail_box_html(std::string_view mail) {
    std::string box = "<div class=\"vr-mail-box\"><div class=\"vr-mail\"><template shadowrootmode=\"open\">"
                      "<link rel=\"stylesheet\" href=\"reader.css\">";
    box += CVTHtmlManager::shared().inline_style_html();
    box += "<div class=\"vr-body\">";
    box += mail;
    box += "</div></template></div></div>";
    return box;
}

PreparedBodies::PreparedBodies(const std::vector<const CVTMessage*>& messages, bool load_remote_images,
                               bool extract_quotes) {
    auto& cache = SanitizedBodyCache::shared();
    // Bodies rendered before come from the cache; only the others are parsed, side by side.
    struct Source {
        std::string html;
        SanitizeOptions options;
        std::size_t body;  // its place in bodies_
    };
    std::vector<Source> sources;
    for (const auto* message : messages) {
        auto html = message->html().value_or("");
        if (html.empty()) continue;
        auto options = CVTHtmlRenderUtility::sanitize_options(*message, load_remote_images, extract_quotes);
        auto& body = bodies_.emplace_back(message, std::nullopt).second;
        if (auto kept = cache.find(html, options)) {
            body.emplace(std::move(*kept));
        } else {
            // The place is stored as an index, which stays right while later messages make bodies_
            // grow.
            sources.push_back({std::move(html), options, bodies_.size() - 1});
        }
    }
    // Each run writes only its own element of bodies_, which no longer changes size here, and the
    // cache does its own locking, so no further lock is needed. The message objects themselves are
    // not touched in the parallel part.
    concurrent_perform(sources.size(), [&](std::size_t i) {
        const auto& source = sources[i];
        auto body = sanitize_mail_html(source.html, source.options);
        // A failure is not cached but is still stored below, so html_for_message goes straight to
        // the text without sanitising again.
        if (body) cache.keep(source.html, source.options, *body);
        bodies_[source.body].second = std::move(body);
    });
}

namespace {
// The raw pointers own nothing; the caller keeps the messages alive.
std::vector<const CVTMessage*> pointers(std::span<const std::shared_ptr<CVTMessage>> messages) {
    std::vector<const CVTMessage*> out;
    for (const auto& message : messages) out.push_back(message.get());
    return out;
}
}  // namespace

PreparedBodies::PreparedBodies(std::span<const std::shared_ptr<CVTMessage>> messages, bool load_remote_images,
                               bool extract_quotes)
    : PreparedBodies(pointers(messages), load_remote_images, extract_quotes) {}

// Finds the body by the message object's address, so an equal copy of the message is not found.
// The body is moved out: a second call for the same message returns none, and html_for_message
// then goes through the cache.
std::optional<PreparedBodies::Body> PreparedBodies::take(const CVTMessage& message) {
    for (auto& [owner, body] : bodies_)
        if (owner == &message) return std::exchange(body, std::nullopt);
    return std::nullopt;
}

SanitizeOptions CVTHtmlRenderUtility::sanitize_options(const CVTMessage& message, bool load_remote_images,
                                                       bool extract_quotes) {
    // A lone message keeps its quotes and signature even in a printout: there is no other message that
    // already shows them.
    auto thread = extract_quotes ? message.thread() : nullptr;
    bool several_messages = thread && thread->messages_count() > 1;
    // With extract_quotes false, quotes are folded and no blocks are extracted. With it true,
    // folding is off, and blocks are extracted only if the thread has more than one message: three
    // messages give true, one gives false.
    return {.allow_remote_images = load_remote_images, .fold_quotes = !extract_quotes,
            .extract_blocks = several_messages};
}

CVTHtmlRenderResult CVTHtmlRenderUtility::html_for_message(const CVTMessage& message, const fs::path& folder,
                                                           bool load_remote_images, bool extract_quotes,
                                                           PreparedBodies* prepared) {
    auto attachments = message.attachments();
    std::string content;
    auto source = message.html().value_or("");
    if (!source.empty()) {
        // The options behind a prepared body are not checked here, so prepared must have been
        // built with the same load_remote_images and extract_quotes as this call.
        auto ready = prepared ? prepared->take(message) : std::nullopt;
        auto clean = ready ? std::move(*ready)
                           : SanitizedBodyCache::shared().sanitize(
                                 source, sanitize_options(message, load_remote_images, extract_quotes));
        if (clean) {
            std::string mail = std::move(*clean);
            // Collects the images the mail itself does not refer to.
            std::string blocks;
            if (!attachments.empty()) {
                std::vector<std::shared_ptr<CVTAttachment>> internal;
                for (const auto& attachment : attachments)
                    if (attachment->external() != 1) internal.push_back(attachment);
                mail = replace_internal_attachments(std::move(mail), folder, internal, &blocks, true);
            }
            // The image blocks are the page's own controls: they stay outside the mail's box.
            content = mail_box_html(mail) + blocks;
        } else {
            // Never the HTML as HTML: the message's text, or the HTML's own text escaped.
            log_warn("mail html not shown as html: " + clean.error().message);
            // An empty text falls back to the HTML source, which plain_text_to_html escapes, so
            // its tags appear as characters.
            auto text = message.text().value_or("");
            content = plain_text_to_html(text.empty() ? source : text);
        }
    } else {
        content = plain_text_to_html(message.text().value_or(""));
    }
    if (!attachments.empty()) content = html_for_message_attachments(message, folder, std::move(content));
    return CVTHtmlRenderResult(std::move(content));
}

// Only a load_remote_images of exactly 1 loads remote images; any other value hides them, both in
// the template flag and in the sanitiser options.
std::string CVTHtmlRenderUtility::message_html(const CVTMessage& message, const fs::path& folder, bool visible,
                                               bool can_toggle, bool selected, int load_remote_images,
                                               PreparedBodies* prepared) {
    auto& manager = CVTHtmlManager::shared();
    std::string block = manager.template_html(html_template_kind::message);
    auto values = header_values(&message, false, can_toggle);
    values.emplace_back("#MESSAGE_VISIBILEX#", visible ? "true" : "false");
    values.emplace_back("#MESSAGE_SELECTEDX#", selected ? "true" : "false");
    values.emplace_back("#MESSAGE_HIDE_IMAGESX#", load_remote_images == 1 ? "false" : "true");
    // The inline styles are added here for content outside the mail's shadow root, such as plain
    // text and image blocks. Quotes are not extracted on this path, so prepared must have been
    // built with extract_quotes false.
    values.emplace_back("#MESSAGE_CONTENTX#",
                        manager.inline_style_html() + html_for_message(message, folder, load_remote_images == 1, false, prepared).html());
    return fill_template(block, values);
}

}  // namespace vantor
