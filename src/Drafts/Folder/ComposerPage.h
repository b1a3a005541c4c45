#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vantor {

class CVTAttachment;

// The composer's page template and the inline references of a draft's HTML, in the least form the editor
// needs until the reader's template store and renderer exist: the page is our own fixed text with its
// content security policy and the "#####CONTENT#####" marker.
struct ComposerPage {
    static constexpr const char* content_marker = "#####CONTENT#####";
    static const std::string& composer_template();
    // Each "cid:" reference to an attachment's content id or name becomes the attachment's file name.
    static std::string replace_internal_attachments(std::string html,
                                                    const std::vector<std::shared_ptr<CVTAttachment>>& attachments);
    // Every occurrence of the marker replaced by the body.
    static std::string page_with_content(const std::string& body);
};

}  // namespace vantor
