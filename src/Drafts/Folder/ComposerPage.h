#pragma once
#include <filesystem>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class CVTAttachment;

// The look of the composer's page; the composer window knows its appearance and says which.
enum class composer_appearance { light, dark };

// The composer's editor page: the "ComposerMac" template of the composer resources (its policy, style sheet
// and editing area), the "#####CONTENT#####" marker where the body goes and "#CSSDARKMODE#" for the dark
// style sheet. Bodies enter it only through the allow-list sanitiser.
struct ComposerPage {
    static constexpr const char* content_marker = "#####CONTENT#####";
    static constexpr const char* dark_marker = "#CSSDARKMODE#";
    // The folder of the editor's resources (template, script, style sheets).
    static std::filesystem::path resources_folder();
    // The text of one editor resource, read once. Throws render_error missing_html_template.
    static std::string resource_text(std::string_view name);
    // The template with its dark style sheet in place of the dark marker in dark mode, nothing in light mode.
    // Throws render_error missing_html_template.
    static std::string composer_template(composer_appearance appearance);
    // Mail or signature HTML as the editor may hold it: sanitised (no script, handler, remote load, frame or
    // form), without style sheets that would reach past the message into the page; its text, escaped, when
    // the sanitiser refuses it. "cid:" image sources stay, so this comes before the references are replaced.
    static std::string safe_body(std::string_view html);
    // What was pasted or dropped into the editor as it may enter the page: the HTML cleaned as safe_body
    // cleans it, or the text escaped, line breaks kept, when there is no HTML or the sanitiser refuses it.
    static std::string pasted_html(std::string_view html, std::string_view text);
    // The largest pasted markup kept as HTML: its cleaning takes memory and time in proportion (about 25 bytes
    // and a quarter of a microsecond for each byte), so larger markup goes in as its plain text.
    static constexpr std::size_t pasted_markup_limit = 8 * 1024 * 1024;
    // Pasted markup too large for a page message, up to that limit, cleaned as safe_body cleans it; none when
    // it is larger or the sanitiser refuses it. Any thread.
    static std::optional<std::string> pasted_markup(std::string_view html);
    // Each "cid:" reference to an attachment's content id or name becomes the attachment's file name.
    static std::string replace_internal_attachments(std::string html,
                                                    const std::vector<std::shared_ptr<CVTAttachment>>& attachments);
    // Every occurrence of the content marker in the template replaced by the body.
    static std::string page_with_content(const std::string& body, composer_appearance appearance);
};

}  // namespace vantor
