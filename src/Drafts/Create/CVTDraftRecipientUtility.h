#pragma once
#include <memory>
#include <vector>

#include "Drafts/CVTComposerModel.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAccount;
class CVTAddress;
class CVTMessage;

struct CVTFilledRecipients {
    std::shared_ptr<CVTAddress> from;
    std::vector<std::shared_ptr<CVTAddress>> to, cc, bcc;
};

// The sender and recipients of a new reply or reply-all, the user's own addresses left out. Each list holds
// one address per mail.
struct CVTDraftRecipientUtility {
    // Throws when the sender's address cannot be found or created.
    static CVTFilledRecipients fill_recipients(composer_type type, const std::shared_ptr<CVTAccount>& sender,
                                               const CVTMessage* message, os::Transaction& transaction);
    static std::vector<std::shared_ptr<CVTAddress>> reply_to_addresses(composer_type type, const CVTAccount& sender,
                                                                       const CVTMessage* message);
    static std::vector<std::shared_ptr<CVTAddress>> reply_all_cc(composer_type type, const CVTAccount& sender,
                                                                 const CVTMessage& message);
    static std::vector<std::shared_ptr<CVTAddress>> reply_all_bcc(const CVTMessage& message, const CVTAccount& sender);
};

}  // namespace vantor
