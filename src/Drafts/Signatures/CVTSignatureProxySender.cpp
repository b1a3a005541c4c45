/*
 * Turns a stored signature into a model the composer can edit and writes the edited model back.
 * Creation prepares a work folder, builds the editor page and copies the attachments into that
 * folder. Saving runs as a data operation that fetches the signature record for its transaction
 * and hands it to the sync, which updates HTML, plain text and attachment records together. The
 * attachment handling is shared with message drafts, so lists are converted between the general
 * attachment type and the signature's own.
 */
#include "CVTSignatureProxySender.h"

#include "Content/Mime/CVTMimeUtility.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Drafts/Folder/CVTComposerProxyMessageUtility.h"
#include "Drafts/Folder/ComposerPage.h"
#include "Drafts/Signatures/CVTSignatureUtility.h"
#include "Store/Files/SafeFileName.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTSignatureAttachment.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
std::vector<std::shared_ptr<CVTAttachment>> signature_files(const CVTSignature& signature) {
    auto list = signature.signature_attachments();
    return {list.begin(), list.end()};
}
}  // namespace

// The parameter has been moved from once the body runs, so the body reads the member.
CVTSignatureProxySender::CVTSignatureProxySender(std::shared_ptr<CVTSignature> s) : signature(std::move(s)) {
    signature_shadow = std::make_shared<CVTSignatureShadow>(*signature);
    auto account = signature->account();
    if (!account) throw CVTError(draft_error::missing_sender_account);
    sender = std::make_shared<CVTComposerRenderSender>(*account);
}

std::shared_ptr<CVTSignatureProxySender> CVTSignatureProxySender::copy(
    const std::shared_ptr<CVTSignatureProxySender>& self) const {
    // The constructor can throw, for example when the account is gone. The caller then gets the
    // same object back instead of a copy, and later edits affect the original.
    try {
        auto c = std::make_shared<CVTSignatureProxySender>(signature);
        for (auto& a : attachments) c->attachments.push_back(a.copy());
        c->subject = subject;
        c->html = html;
        return c;
    } catch (const std::exception& e) {
        log_error(std::string("CVTSignatureProxySender mutableCopy ") + e.what());
        return self;
    }
}

std::shared_ptr<CVTSignatureProxySender> CVTSignatureProxySenderUtility::create_signature_sender(
    const std::shared_ptr<CVTSignature>& signature, composer_appearance appearance) {
    const auto& root = CVTConfig::shared().app_html_signature_path;
    if (!root) throw CVTError(render_error::missing_render_path);
    auto model = std::make_shared<CVTSignatureProxySender>(signature);
    fs::path folder = join_inside(*root, model->signature_shadow->zguid);
    // The folder is named by the signature's zguid, so each call for the same signature uses the
    // same one. Emptying it removes files left from earlier editing, and also those of a model
    // still open on that signature.
    fs::remove_all(folder);
    fs::create_directories(folder);
    model->composer_folder = folder;
    auto files = signature_files(*signature);
    // Works from the inside out: the stored HTML goes through safe_body, its references to
    // internal attachments are replaced, and the result is placed in the editor page.
    model->html = ComposerPage::page_with_content(
        ComposerPage::replace_internal_attachments(ComposerPage::safe_body(model->signature_shadow->sign_html), files), appearance);
    model->attachments = CVTComposerProxyMessageUtility::copy_draft_attachments(files, folder);
    return model;
}

// If the HTML cannot be parsed or serialized, the signature keeps it as the model has it, the old
// signText stays, and no inline image is dropped or linked. The attachment records are synced in
// either case.
void CVTSignatureProxySenderUtility::sync_signature(const std::shared_ptr<CVTSignature>& signature,
                                                    CVTSignatureProxySender& model, os::Transaction& transaction) {
    signature->set_signHtml(model.html);
    signature->set_date(std::chrono::system_clock::now());
    auto document = HtmlDocument::parse(model.html);
    bool parsed = false;
    if (!document) {
        log_error(std::string("sync_singature cannot extract text from html ") + document.error().what());
    } else if (auto serialized = document->serialized()) {
        parsed = true;
        signature->set_signHtml(*serialized);
        signature->set_signText(document->text());
        std::vector<CVTComposerAttachment> inline_ones;
        for (auto& a : model.attachments) {
            if (a.is_internal) inline_ones.push_back(a);
        }
        // Done before the sync below, so that images deleted from the text also lose their record
        // and file.
        CVTSignatureUtility::remove_attachments(CVTSignatureUtility::attachments_missing_from_html(inline_ones, *document),
                                                model.attachments);
    } else {
        log_error(std::string("sync_singature cannot extract text from html ") + serialized.error().what());
    }
    auto stored = signature_files(*signature);
    auto records = CVTComposerProxyMessageUtility::sync_attachments(signature, stored, model.attachments, transaction);
    std::vector<std::shared_ptr<CVTSignatureAttachment>> kept;
    for (auto& r : records) {
        // The shared sync returns the general type while the signature's relation takes its own,
        // hence the cast; a record of another kind would be left out.
        if (auto s = std::dynamic_pointer_cast<CVTSignatureAttachment>(r)) kept.push_back(s);
    }
    signature->set_signature_attachments(kept);
    // Linking needs both the parsed document and the records from the sync, so it comes last and
    // overwrites the serialized HTML set earlier.
    if (parsed) {
        std::vector<CVTMimeAttachment> linked;
        for (auto& r : records) linked.push_back(CVTMimeAttachment::init_with_attachment(r));
        signature->set_signHtml(CVTMimeUtility::link_attachments_to_html(*document, linked));
    }
    log_verbose("signature.signHtml " + signature->signHtml().value_or("none"));
}

bool CVTSaveSignatureDataOperation::run(os::Transaction& transaction) {
    if (!signature_sender) throw CVTError(data_error::missing_signature);
    // The record is fetched again through this transaction and the sync writes to that one, not to
    // the object the model was made from.
    auto signature = transaction.edit<CVTSignature>(signature_sender->signature_shadow->signature);
    if (!signature) throw CVTError(data_error::missing_signature);
    CVTSignatureProxySenderUtility::sync_signature(signature, *signature_sender, transaction);
    return true;
}

}  // namespace vantor
