// One message as HTML for the reader's pages: its header, addresses, content and attachment blocks.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Content/Html/HtmlSanitizer.h"
#include "Reader/Render/CVTRenderResult.h"
#include "Reader/Render/TemplateFill.h"

namespace vantor {

class CVTAddress;
class CVTAttachment;
class CVTMessage;

// The sanitised HTML of several messages before their blocks are put together: those rendered before from the
// sanitised body cache, the others parsed side by side on the shared pool (the parse is most of a page's
// render); records are read only on the constructing thread.
class PreparedBodies {
public:
    using Body = std::expected<std::string, SanitizeError>;
    PreparedBodies(const std::vector<const CVTMessage*>& messages, bool load_remote_images, bool extract_quotes);
    PreparedBodies(std::span<const std::shared_ptr<CVTMessage>> messages, bool load_remote_images,
                   bool extract_quotes);
    // The message's body, once: none when it was not prepared here.
    std::optional<Body> take(const CVTMessage& message);

private:
    std::vector<std::pair<const CVTMessage*, std::optional<Body>>> bodies_;
};

struct CVTHtmlRenderUtility {
    // The values of a message header's placeholders; with header_only the block's own ones (guid, star,
    // attachment count, toggle) are left out. Throws data_error missing_message without a message.
    static TemplateValues header_values(const CVTMessage* message, bool header_only, bool can_toggle);
    static std::string fill_message_header(const CVTMessage* message, std::string_view template_text,
                                           bool header_only, bool can_toggle);
    // One address template filled per address; the short form is the name (or the mail, or "Unknown").
    static std::string addresses_html(const std::vector<std::shared_ptr<CVTAddress>>& addresses,
                                      std::string_view address_template, bool short_form);

    // The content with a block appended for each external attachment; image and PDF files are copied beside
    // the page. Throws when an attachment's file path cannot be formed or a template cannot be read.
    static std::string html_for_message_attachments(const CVTMessage& message, const std::filesystem::path& folder,
                                                    std::string content);
    static std::string image_attachment_html(std::string_view zguid, std::string_view name, std::string_view path);
    // Copies the file into the page folder under its safe name unless one is there; false when it is missing
    // or the copy fails.
    static bool copy_image_attach(const std::filesystem::path& source, std::string_view name,
                                  const std::filesystem::path& folder);

    // The message's content: its HTML through the sanitiser (quotes folded), or its text as HTML; inline
    // images pointed at their copies beside the page; the attachment blocks appended. With extract_quotes
    // nothing is folded, and when the message's thread has several messages the first quote or signature
    // block of each kind is left out (the sanitiser's extracted blocks).
    // A body found in prepared is used as it is.
    static CVTHtmlRenderResult html_for_message(const CVTMessage& message, const std::filesystem::path& folder,
                                                bool load_remote_images, bool extract_quotes = false,
                                                PreparedBodies* prepared = nullptr);
    // How html_for_message sanitises the message's HTML.
    static SanitizeOptions sanitize_options(const CVTMessage& message, bool load_remote_images, bool extract_quotes);
    // Text escaped, line breaks kept, runs of quoted lines (">") folded.
    static std::string plain_text_to_html(std::string_view text);
    // Each attachment's "cid:" reference in the (sanitised) HTML pointed at its file beside the page;
    // attachments not referenced get an image block appended to blocks when it is given. Never throws.
    static std::string replace_internal_attachments(std::string html, const std::filesystem::path& folder,
                                                    const std::vector<std::shared_ptr<CVTAttachment>>& attachments,
                                                    std::string* blocks, bool copy_files);
    // Sanitised mail HTML in a box of its own: a declarative shadow root (the page's script attaches one where
    // the parser did not, as in markup added later), so the mail's style sheets reach only its own elements,
    // inside a box the page's style sheet makes clip and contain whatever the mail positions.
    static std::string mail_box_html(std::string_view mail);

    // One message block of a thread page.
    static std::string message_html(const CVTMessage& message, const std::filesystem::path& folder, bool visible,
                                     bool can_toggle, bool selected, int load_remote_images,
                                     PreparedBodies* prepared = nullptr);
};

}  // namespace vantor
