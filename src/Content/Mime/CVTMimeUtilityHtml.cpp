// The HTML side of the MIME utility: it reads bodies of any origin, so it depends on nothing but the parser.
#include <filesystem>

#include "CVTMimeUtility.h"
#include "Platform/Foundation/Log.h"

namespace vantor {

namespace {

// Strips the composer's prefix from a copy, so the document stays unchanged:
// "TYPO_ASSET_KEY/logo.png" is compared as "logo.png". An image without src gives none, which
// differs from an empty src.
std::optional<std::string> image_source(xmlNode* image) {
    auto source = HtmlDocument::attribute(image, "src");
    if (source && source->starts_with(CVTMimeUtility::asset_prefix))
        source->erase(0, CVTMimeUtility::asset_prefix.size());
    return source;
}

}  // namespace

// Changes the document in place. An attachment lacking its id, name or path is skipped with a
// warning and does not stop the others.
std::string CVTMimeUtility::link_attachments_to_html(HtmlDocument& document, const std::vector<CVTMimeAttachment>& list) {
    // Collected once for all attachments. The nodes belong to the document and stay valid here
    // because only attributes are changed.
    auto images = document.images();
    for (auto& attachment : list) {
        if (!attachment.content_id) {
            log_warn("link_attachments_to_html missing contentID");
            continue;
        }
        if (!attachment.file_name) {
            log_warn("link_attachments_to_html missing file_name");
            continue;
        }
        if (!attachment.file_path) {
            log_warn("link_attachments_to_html missing file_path");
            continue;
        }
        for (xmlNode* image : images) {
            auto source = image_source(image);
            if (!source || (*source != *attachment.file_name && *source != *attachment.file_path)) continue;
            // A linked image no longer matches by file name, so with two attachments and two
            // images all named "logo.png", the second attachment moves on to the second image.
            HtmlDocument::set_attribute(image, "src", "cid:" + *attachment.content_id);
            break;
        }
    }
    auto html = document.serialized();
    if (!html) throw html.error();
    return *html;
}

// Compares sources as the linking does, but takes the name from the path: "/a/b/logo.png" matches
// an image with the source "logo.png" or "/a/b/logo.png".
bool CVTMimeUtility::find_attachment(const HtmlDocument& document, const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    for (xmlNode* image : document.images()) {
        auto source = image_source(image);
        if (source && (*source == name || *source == path)) return true;
    }
    return false;
}

}  // namespace vantor
