#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vantor {

class CVTAttachment;

// The look of the composer's page; the composer window knows its appearance and says which.
enum class composer_appearance { light, dark };

// The composer's page template and the inline references of a draft's HTML, in the least form the editor
// needs until the reader's template store and renderer exist: the page is our own fixed text with its
// content security policy, the "#####CONTENT#####" marker and a style element for the dark style sheet.
struct ComposerPage {
    static constexpr const char* content_marker = "#####CONTENT#####";
    static constexpr const char* dark_marker = "#CSSDARKMODE#";
    // The template with its dark style sheet in place of the dark marker in dark mode, nothing in light mode.
    static std::string composer_template(composer_appearance appearance);
    // Each "cid:" reference to an attachment's content id or name becomes the attachment's file name.
    static std::string replace_internal_attachments(std::string html,
                                                    const std::vector<std::shared_ptr<CVTAttachment>>& attachments);
    // Every occurrence of the content marker in the template replaced by the body.
    static std::string page_with_content(const std::string& body, composer_appearance appearance);
};

}  // namespace vantor
