/*
 * Appends a block to a message's HTML for each external attachment and puts image and PDF files
 * beside the page so that it can load them. html_for_message_attachments walks the attachments,
 * decides between the file and a spinner, and calls copy_image_attach for images and PDFs. The
 * copy and the link both derive the file name with safe_name, and the two must stay in step or the
 * page would point at a file that is not there.
 */
#include "Content/Html/HtmlEscape.h"
#include "Core/Singletons/Log.h"
#include "Reader/CVTHtmlManager.h"
#include "Reader/Render/CVTHtmlRenderUtility.h"
#include "Reader/Render/PageFiles.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Files/SafeFileName.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace fs = std::filesystem;

bool CVTHtmlRenderUtility::copy_image_attach(const fs::path& source, std::string_view name, const fs::path& folder) {
    // The name is made safe before joining, since the path operator drops the folder when its
    // right side is absolute.
    fs::path destination = folder / page_files::safe_name(name);
    std::error_code ec;
    // True when the source already is the file in the page folder, so nothing needs copying. If
    // either file does not exist the call returns false, and the checks below sort out which.
    if (fs::equivalent(source, destination, ec)) return true;
    if (!fs::exists(source, ec)) {
        log_warn("mssing external attachment " + source.string());
        return false;
    }
    // An existing copy is kept as it is, which makes repeated renders cheap. The test is also
    // needed because copy_file without options reports an existing destination as an error.
    if (!fs::exists(destination, ec)) {
        fs::copy_file(source, destination, ec);
        if (ec) {
            log_error("copy_image_attach attachment " + std::string(name) + " " + ec.message());
            return false;
        }
    }
    return true;
}

// Expects path to be a link the page can already use: it is escaped here, but no file is checked
// or copied.
std::string CVTHtmlRenderUtility::image_attachment_html(std::string_view zguid, std::string_view name,
                                                        std::string_view path) {
    return fill_template(CVTHtmlManager::shared().template_html(html_template_kind::message_image_attachment),
                         {{"#ATTACHMENT_PATH#", escape_html_attribute(path)},
                          {"#ATTACHMENT_NAME#", escape_html_attribute(name)},
                          {"#SNIPX#", escape_html_attribute(page_files::attachment_link(zguid))},
                          {"#ATTACHMENTGUID#", escape_html_attribute(page_files::page_form(zguid))}});
}

std::string CVTHtmlRenderUtility::html_for_message_attachments(const CVTMessage& message, const fs::path& folder,
                                                               std::string content) {
    auto& html = CVTHtmlManager::shared();
    for (const auto& attachment : message.attachments()) {
        auto zguid = attachment->zguid();
        // An attachment without a zguid is skipped, because the block's link and its id are both
        // made from it.
        if (attachment->external() != 1 || !zguid) continue;
        // Names stored before bidirectional controls were dropped show without them too.
        std::string name = without_bidi_controls(attachment->name().value_or(CVTFolderUtility::localized("Unknow")));
        fs::path source = CVTPathUtility::attachment_path(*attachment);
        std::error_code ec;
        // Both conditions are needed: a file that is on disk while downloaded is still 0 shows the
        // spinner.
        bool present = fs::exists(source, ec) && attachment->downloaded() != 0;
        std::string shown = present ? page_files::file_url(page_files::safe_name(name)) : page_files::spinner_path;
        std::string block;
        if (attachment->is_image() > 0 || attachment->is_pdf() > 0) {
            // With a missing source this logs a warning and returns false; the block is still
            // added, with the spinner chosen above.
            copy_image_attach(source, name, folder);
            block = fill_template(html.template_html(html_template_kind::message_image_attachment),
                                  {{"#ATTACHMENT_PATH#", escape_html_attribute(shown)},
                                   {"#ATTACHMENT_NAME#", escape_html_attribute(name)},
                                   {"#SNIPX#", escape_html_attribute(page_files::attachment_link(*zguid))},
                                   {"#ATTACHMENTGUID#", escape_html_attribute(page_files::page_form(*zguid))}});
        } else {
            // Other file types get a block with a name and a link but no path, so nothing is
            // copied for them.
            block = fill_template(html.template_html(html_template_kind::message_attachment),
                                  {{"#ATTACHMENT_NAME#", escape_html_attribute(name)},
                                   {"#SNIPX#", escape_html_attribute(page_files::attachment_link(*zguid))},
                                   {"#ATTACHMENTGUID#", escape_html_attribute(page_files::page_form(*zguid))}});
        }
        content += block;
    }
    return content;
}

}  // namespace vantor
