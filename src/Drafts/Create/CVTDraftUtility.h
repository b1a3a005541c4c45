#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Drafts/CVTComposerModel.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAccount;
class CVTAddress;
class CVTFolder;
class CVTLocalAttachment;
class CVTLocalMessage;
class CVTMessage;
class CVTComposerProxyMessage;

// The open parameters of a composer: what the draft creation reads. Records are named by their identity and
// fetched again in the creating transaction.
struct CVTComposerInfo {
    std::optional<os::ObjectID> selected_folder{};
    std::optional<os::ObjectID> reply_message{};
    std::optional<os::ObjectID> editing_message{};
    composer_type type = composer_type::new_message;
    composer_style style = composer_style::html;
    composer_status status = composer_status::draft;
    std::vector<CVTComposerAddress> to{}, cc{}, bcc{};
    std::vector<CVTComposerAttachment> attachments{};
    std::optional<std::string> custom_html{};
    std::optional<std::string> custom_subject{};

    // The parameters of a compose_custom request: the bag's recipients, files, HTML and subject.
    static CVTComposerInfo init_custom(std::optional<os::ObjectID> folder, const CVTComposerInfoBag* bag);
};

// Local drafts: their subject and sender, and the records made when a composer opens, when a Gmail draft is
// edited and when the sender of an open composer changes. Everything runs in the caller's transaction.
struct CVTDraftUtility {
    static std::string draft_subject(composer_type type, const CVTMessage* message);
    static std::shared_ptr<CVTAccount> sender_account(composer_type type,
                                                      const std::vector<std::shared_ptr<CVTAccount>>& candidates,
                                                      const CVTFolder* folder, const CVTMessage* message);

    // Throws draft_error cases; store errors pass through.
    static std::shared_ptr<CVTLocalMessage> create_local_draft(const CVTComposerInfo& info,
                                                               os::Transaction& transaction);
    static std::shared_ptr<CVTLocalMessage> create_local_message(const CVTComposerInfo& info,
                                                                 os::Transaction& transaction);
    static std::shared_ptr<CVTLocalMessage> local_copy_of_message(const std::shared_ptr<CVTMessage>& message,
                                                                  os::Transaction& transaction);
    static std::shared_ptr<CVTLocalMessage> create_sender_draft(const std::shared_ptr<CVTAccount>& sender,
                                                                const std::shared_ptr<CVTLocalMessage>& current,
                                                                CVTComposerProxyMessage& model,
                                                                os::Transaction& transaction);
    static std::vector<std::shared_ptr<CVTAddress>> addresses_from_composer(const std::vector<CVTComposerAddress>& list,
                                                                           os::Transaction& transaction);
    static std::vector<std::shared_ptr<CVTLocalAttachment>> attachments_from_composer(
        std::vector<CVTComposerAttachment>& list, const std::shared_ptr<CVTMessage>& message, os::Transaction& transaction);
    static std::shared_ptr<CVTLocalMessage> local_draft_for_info(const std::string& draft_guid, os::Transaction& transaction);
};

// Subject prefixes, compared after Unicode case folding.
struct DraftSubjectPrefixes {
    static const std::vector<std::string>& forward();
    static const std::vector<std::string>& reply();
    // Whether the text begins with one of the prefixes, both case-folded.
    static bool begins_with_any(const std::string& text, const std::vector<std::string>& prefixes);
};

}  // namespace vantor
