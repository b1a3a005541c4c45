#include "ComposerPage.h"

#include <cctype>

#include "Drafts/Folder/ComposerFiles.h"
#include "Core/Utilities/StringHelpers.h"
#include "Store/Model/CVTAttachment.h"

namespace vantor {

std::string ComposerPage::composer_template(composer_appearance appearance) {
    static const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' data: cid:; "
        "style-src 'self' 'unsafe-inline'; script-src 'self'\">"
        "<style id=\"vantor_dark_style\">#CSSDARKMODE#</style>"
        "</head><body><div id=\"vantor_editor\" contenteditable=\"true\">#####CONTENT#####</div></body></html>\n";
    // Quoted mail keeps its own colours; only our page, links and quote bars change.
    static const std::string dark_sheet =
        ":root{color-scheme:dark}"
        "body{background-color:#1e1e1e;color:#e4e4e4}"
        "a{color:#6cb0ff}"
        ".blockquote_class{border-left-color:#5a5a5a}"
        ".gmail_signature{color:#b4b4b4}";
    std::string text = page;
    replace_all(text, dark_marker, appearance == composer_appearance::dark ? dark_sheet : std::string());
    return text;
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

std::string ComposerPage::page_with_content(const std::string& body, composer_appearance appearance) {
    std::string page = composer_template(appearance);
    replace_all(page, content_marker, body);
    return page;
}

}  // namespace vantor
