#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVTMimeAttachment.h"
#include "HtmlDocument.h"
#include "MimeMessageBuilder.h"
#include "Platform/Google/Resources/GmailMessage.h"

namespace vantor {

class CVTAddress;
class CVTAttachment;
class CVTLocalMessage;
class CVTLocalMessageShadow;
class CVTMessage;
enum class recipient_type : std::int16_t;  // Content/Parsing/CVTAddressUtility.h

// Drafts as RFC 822 messages for upload, and the linking of HTML images to inline attachments.
struct CVTMimeUtility {
    // Links to attachments in rendered pages are "vantorattachment://" and an identifier.
    static constexpr std::string_view attachment_scheme = "vantorattachment";
    // The prefix the composer gives the sources of images it shows from files.
    static constexpr std::string_view asset_prefix = "TYPO_ASSET_KEY/";
    // Extensions of programs, never sent as inline parts.
    static const std::set<std::string, std::less<>>& forbidden_extensions();

    using HeaderList = std::vector<std::pair<std::string, std::string>>;

    // The message bytes of a draft of the caller's transaction. Throws data_error missing_account (no sender),
    // missing_email (sender without mail), invalid_email (a sender mail no header can carry), the error naming
    // an attachment of the draft whose file cannot be read, or the HTML parser's error.
    static std::string build_mime(const CVTLocalMessage& draft, const std::optional<HeaderList>& extra_headers,
                                  std::int16_t include_attachments);
    // The Gmail message of a draft upload: raw in web-safe Base64, the thread only for replies.
    static gmail::Message gmail_draft_message(const CVTLocalMessageShadow& draft, std::string_view bytes);

    // The attachment's part; none for an inline program file, which is never sent. A file that cannot be read
    // (or whose path cannot be built) is an error naming the attachment.
    static std::expected<std::optional<CVTMimeAttachment>, CVTError> read_mime_attachment(
        const std::shared_ptr<CVTAttachment>& attachment);
    // The same with the error logged: none.
    static std::optional<CVTMimeAttachment> mime_attachment(const std::shared_ptr<CVTAttachment>& attachment);
    static std::optional<MimeAddress> mime_address(const CVTAddress& address);
    static std::vector<MimeAddress> mime_addresses_of_type(const CVTMessage& message, recipient_type type);

    // Points the first image showing each attachment's file at its Content-ID and answers the document as
    // HTML. Throws the serialiser's error.
    static std::string link_attachments_to_html(HtmlDocument& document, const std::vector<CVTMimeAttachment>& list);
    // Whether an image of the document shows the file at `path` (by its name or its whole path).
    static bool find_attachment(const HtmlDocument& document, const std::string& path);
};

}  // namespace vantor
