#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Drafts/Folder/ComposerPage.h"
#include "Drafts/Model/CVTComposerProxyMessage.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAddress;
class CVTAttachment;
class CVTContact;
class CVTLocalMessage;
class CVTSignature;

// Carries a message between the store and the composer: a draft to its model with a private composer
// folder (copies of the attachments and the editor page), files the user attaches, and the model written
// back into its draft.
struct CVTComposerProxyMessageUtility {
    static constexpr const char* typography_asset_key = "TYPO_ASSET_KEY";
    static constexpr const char* start_send_delay_noty = "START_SEND_DELAY_MAIL_NOTY";
    static constexpr const char* start_sending_noty = "START_SENDING_MAIL_NOTY";
    static constexpr const char* end_sending_noty = "END_SENDING_MAIL_NOTY";
    // drafts.send was asked: from here on the send can no longer be cancelled.
    static constexpr const char* send_asked_noty = "SEND_ASKED_MAIL_NOTY";

    // The model of a draft read on the records' thread, with its folder made afresh and its page in the
    // window's appearance. Throws draft_error missing_sender_account, render_error missing_render_path and
    // file errors.
    static std::shared_ptr<CVTComposerProxyMessage> create_composer_message(const std::shared_ptr<CVTLocalMessage>& draft,
                                                                            composer_appearance appearance);
    // Copies of the stored files; an attachment that cannot be copied is left out.
    static std::vector<CVTComposerAttachment> copy_draft_attachments(
        const std::vector<std::shared_ptr<CVTAttachment>>& attachments, const std::filesystem::path& folder);
    // The signature's images beside a composer page: their files copied into the folder and the HTML's "cid:"
    // references pointed at the copies. They stay the signature's, not the draft's.
    static std::string signature_into_folder(std::string html, const CVTSignature& signature,
                                             const std::filesystem::path& folder);
    // A file or folder (zipped) the user attaches, copied into the model's folder.
    static std::optional<CVTComposerAttachment> prepare_attach(const std::filesystem::path& file, bool is_internal,
                                                               const std::optional<std::filesystem::path>& composer_folder);
    // Writes the model's HTML as "composer_render.html" of its folder. Throws render_error missing_render_path.
    static std::filesystem::path write_composer_render(const CVTComposerMessageProtocol& model);
    // The same with this page in place of the model's HTML.
    static std::filesystem::path write_composer_render(const CVTComposerMessageProtocol& model, const std::string& page);
    static std::optional<CVTComposerAddress> create_composer_contact(const CVTContact* contact);

    // --- the model back into its draft, in the caller's transaction ---
    static void save_composer_message(const std::shared_ptr<CVTLocalMessage>& draft, CVTComposerProxyMessage& model,
                                      os::Transaction& transaction);
    // owner: the draft or a signature.
    static std::vector<std::shared_ptr<CVTAttachment>> sync_attachments(
        const std::shared_ptr<os::ManagedObject>& owner, const std::vector<std::shared_ptr<CVTAttachment>>& stored,
        std::vector<CVTComposerAttachment>& wanted, os::Transaction& transaction);
    static std::vector<std::shared_ptr<CVTAddress>> sync_recipients(const std::shared_ptr<CVTLocalMessage>& draft,
                                                                    const CVTComposerProxyMessage& model,
                                                                    recipient_type type, os::Transaction& transaction);
    static void update_draft_sender(const std::shared_ptr<CVTLocalMessage>& draft, const CVTComposerProxyMessage& model,
                                    os::Transaction& transaction);
};

}  // namespace vantor
