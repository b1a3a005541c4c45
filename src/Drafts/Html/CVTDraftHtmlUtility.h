#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Drafts/CVTComposerModel.h"

namespace vantor {

class CVTAccount;
class CVTMessage;
class CVTSignature;

// The input of the draft HTML builder.
struct CVTComposerContentBag {
    composer_type composer_typex = composer_type::new_message;
    composer_style composer_stylex = composer_style::html;
    std::optional<std::string> initial_text;
    std::optional<std::string> html;
    std::optional<std::string> custom_html;
    std::optional<std::string> text;
    std::shared_ptr<CVTMessage> reply_message;
    std::shared_ptr<CVTAccount> sender;
    std::shared_ptr<CVTSignature> signature;

    // Without a signature the sender's default one.
    static CVTComposerContentBag init_sender(std::shared_ptr<CVTAccount> sender, std::shared_ptr<CVTSignature> signature);
};

struct CVTComposerContentRender {
    std::string content;
    bool is_html = false;
};

// The HTML a new draft starts with: an empty line, the signature block and, for replies and forwards, the
// header line and the quoted message. Everything from mail is made safe on the way in.
struct CVTDraftHtmlUtility {
    static constexpr const char* image_proxy_host = "ci3.googleusercontent.com/";

    static std::string draft_html(const CVTComposerContentBag& bag);
    static std::string reply_html(const CVTComposerContentBag& bag);
    static std::string normalized_html(const std::optional<std::string>& text, const std::optional<std::string>& html,
                                       bool keep_bare);
    static CVTComposerContentRender render_content(const std::optional<std::string>& text,
                                                   const std::optional<std::string>& html);
    // Unquoted image sources quoted on both sides, inside each img tag only.
    static std::string repair_image_sources(const std::string& html);
};

struct CVTDraftSignatureUtility {
    static std::string signature_div(const CVTComposerContentBag& bag);
};

}  // namespace vantor
