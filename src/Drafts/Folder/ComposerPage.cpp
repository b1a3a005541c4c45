#include "ComposerPage.h"

#include <cctype>

#include "Drafts/Folder/ComposerFiles.h"
#include "Core/Utilities/StringHelpers.h"
#include "Store/Model/CVTAttachment.h"

namespace vantor {

const std::string& ComposerPage::composer_template() {
    static const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' data: cid:; "
        "style-src 'self' 'unsafe-inline'; script-src 'self'\">"
        "</head><body><div id=\"vantor_editor\" contenteditable=\"true\">#####CONTENT#####</div></body></html>\n";
    return page;
}

namespace {
// A file name as a relative URL: anything beyond unreserved characters is percent-encoded, so a name from
// mail can never close the attribute it lands in.
std::string url_encoded(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
}  // namespace

std::string ComposerPage::replace_internal_attachments(std::string html,
                                                       const std::vector<std::shared_ptr<CVTAttachment>>& attachments) {
    for (const auto& a : attachments) {
        std::string file = url_encoded(composer_file_name(a->name().value_or("")));
        if (auto cid = a->contentId(); cid && !cid->empty()) replace_all(html, "cid:" + *cid, file);
        if (auto name = a->name(); name && !name->empty()) replace_all(html, "cid:" + *name, file);
    }
    return html;
}

std::string ComposerPage::page_with_content(const std::string& body) {
    std::string page = composer_template();
    replace_all(page, content_marker, body);
    return page;
}

}  // namespace vantor
