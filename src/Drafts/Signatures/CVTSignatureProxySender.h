#pragma once
#include <memory>

#include "Core/Operations/CVTDataOperation.h"
#include "Drafts/Folder/ComposerPage.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Store/Shadows/CVTSignatureShadow.h"

namespace vantor {

class CVTSignature;

// The composer model of a signature being edited in the preferences: no recipients, never sent.
class CVTSignatureProxySender : public CVTComposerMessageProtocol {
public:
    // Throws the snapshot's errors and draft_error missing_sender_account for a signature without account.
    explicit CVTSignatureProxySender(std::shared_ptr<CVTSignature> signature);

    std::shared_ptr<CVTSignature> signature;
    std::shared_ptr<CVTSignatureShadow> signature_shadow;

    // A model made again from the signature with the same subject, HTML and attachments; the model itself
    // (logged) when the signature lost its account.
    std::shared_ptr<CVTSignatureProxySender> copy(const std::shared_ptr<CVTSignatureProxySender>& self) const;

    std::vector<CVTComposerAddress> recipients(recipient_type) const override { return {}; }
    void set_recipients(recipient_type, std::vector<CVTComposerAddress>) override {}
    bool is_signature() const override { return true; }
    bool can_send_and_archive() const override { return false; }
    bool has_recipients() const override { return false; }
};

struct CVTSignatureProxySenderUtility {
    // The model with its work folder made afresh, the editor page in the window's appearance and copies of
    // the inline images. Throws render_error missing_render_path, the model's errors and file errors.
    static std::shared_ptr<CVTSignatureProxySender> create_signature_sender(const std::shared_ptr<CVTSignature>& signature,
                                                                            composer_appearance appearance);
    // Writes the model into the signature record of the caller's transaction.
    static void sync_signature(const std::shared_ptr<CVTSignature>& signature, CVTSignatureProxySender& model,
                               os::Transaction& transaction);
};

// Saves an edited signature; true once written. Throws data_error missing_signature.
class CVTSaveSignatureDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTSignatureProxySender> signature_sender;
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
