/*
 * Picks an account's signature by its flags and finds and removes inline attachments that the
 * edited HTML no longer shows. The two attachment helpers work as a pair: the first returns copies
 * of the missing entries, and the second takes those out of the full list.
 */
#include "CVTSignatureUtility.h"

#include <algorithm>

#include "Content/Mime/CVTMimeUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTSignature.h"

namespace vantor {

std::shared_ptr<CVTSignature> CVTSignatureUtility::gmail_signature(const CVTAccount& account) {
    for (auto& s : account.signatures()) {
        if (s->signGmail() > 0) return s;
    }
    return nullptr;
}

std::shared_ptr<CVTSignature> CVTSignatureUtility::default_signature(const CVTAccount& account) {
    auto signatures = account.signatures();
    // With flags on several signatures the first in the account's order wins. If the second of
    // three is Gmail's and none is the default, the second is returned, not the first.
    for (auto& s : signatures) {
        if (s->signDefault() > 0) return s;
    }
    if (auto gmail = gmail_signature(account)) return gmail;
    return signatures.empty() ? nullptr : signatures.front();
}

std::optional<std::string> CVTSignatureUtility::signature_text(const CVTSignature& signature, composer_style style) {
    switch (style) {
        case composer_style::html: return signature.signHtml();
        case composer_style::plain: return signature.signText();
        case composer_style::markdown: return std::nullopt;
    }
    // Reached only if style holds a value outside the three cases.
    return std::nullopt;
}

std::vector<CVTComposerAttachment> CVTSignatureUtility::attachments_missing_from_html(
    const std::vector<CVTComposerAttachment>& list, const HtmlDocument& document) {
    std::vector<CVTComposerAttachment> missing;
    for (const auto& a : list) {
        if (!CVTMimeUtility::find_attachment(document, a.name)) missing.push_back(a);
    }
    return missing;
}

void CVTSignatureUtility::remove_attachments(const std::vector<CVTComposerAttachment>& drop,
                                             std::vector<CVTComposerAttachment>& list) {
    for (const auto& d : drop) {
        // The entries to drop are copies, so they are matched by local URL and original zguid
        // together. Each one erases at most one entry.
        auto it = std::find_if(list.begin(), list.end(), [&](const CVTComposerAttachment& a) {
            return a.local_url == d.local_url && a.original_attachment_zguid == d.original_attachment_zguid;
        });
        if (it == list.end()) {
            log_verbose("cannot find " + d.name);
            continue;
        }
        list.erase(it);
    }
}

}  // namespace vantor
