#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Drafts/CVTComposerModel.h"

namespace vantor {

class CVTAccount;
class CVTSignature;
class HtmlDocument;

// Which signature of an account mirrors Gmail's, which one new drafts take, and its text in a style.
struct CVTSignatureUtility {
    static std::shared_ptr<CVTSignature> gmail_signature(const CVTAccount& account);
    // signDefault, else signGmail, else the first signature; none without signatures.
    static std::shared_ptr<CVTSignature> default_signature(const CVTAccount& account);
    // signHtml for html, signText for plain, nothing for markdown.
    static std::optional<std::string> signature_text(const CVTSignature& signature, composer_style style);

    // The inline attachments no image of the document shows (by name, after the typography asset prefix).
    static std::vector<CVTComposerAttachment> attachments_missing_from_html(const std::vector<CVTComposerAttachment>& list,
                                                                            const HtmlDocument& document);
    static void remove_attachments(const std::vector<CVTComposerAttachment>& drop, std::vector<CVTComposerAttachment>& list);
};

}  // namespace vantor
