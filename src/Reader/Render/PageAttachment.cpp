/*
 * Copies a downloaded image into the page's folder and, if that works, returns the ids, name and
 * URL the page needs to show it.
 */
#include "PageAttachment.h"

#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/PageFiles.h"
#include "Store/Shadows/CVTAttachmentShadow.h"

namespace vantor {

std::optional<PageAttachment> set_page_attachment(const CVTAttachmentShadow& attachment,
                                                  const std::filesystem::path& page_folder) {
    if (!CVTHtmlRenderUtility::copy_image_attach(attachment.path, attachment.name, page_folder)) return std::nullopt;
    // The URL is built from the safe name: "a b.png" gives the src "a%20b.png".
    auto name = page_files::safe_name(attachment.name);
    return PageAttachment{
        .message_guid = page_files::page_form(attachment.message ? attachment.message->zguid : std::string()),
        .attach_guid = page_files::page_form(attachment.zguid),
        .name = name,
        .src = page_files::file_url(name),
    };
}

}  // namespace vantor
