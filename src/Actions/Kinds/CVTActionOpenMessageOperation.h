#pragma once
#include <memory>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"
#include "Actions/Run/CVTActionGenericOperation.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Store/Shadows/CVTMessageShadow.h"
#include "Store/Shadows/CVTThreadShadow.h"

namespace vantor {

// Opening threads: each unread one has its messages counted as opened and marked read, and a mark-as-read
// action takes the label off on Gmail; then the sender is ranked for the opening. Nothing goes to Gmail here.
class CVTActionOpenMessageOperation : public CVTActionGenericOperation {
public:
    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

// True when the thread was unread and has been marked.
class CVTInterfaceOpenMessageDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTThreadShadow> thread;
    bool run(os::Transaction& transaction) override;
};

// Ranks the contacts of one message: the given message, or the newest message of the thread in the folder
// selected when the step was made (the selection belongs to the main thread, so it is read there when the
// step is made, or taken from the action record that kept it). Finishes with the contacts ranked; a message
// no longer stored fails with missing_message.
class CVTContactRankDataOperation : public CVTDataOperation<std::vector<std::shared_ptr<CVTContact>>> {
public:
    CVTContactRankDataOperation();
    std::shared_ptr<CVTThreadShadow> thread_shadow;
    std::shared_ptr<CVTMessageShadow> message_shadow;
    contact_rank rank_mode = contact_rank::rank_sent;
    // The folder selected when the step was made; none: the thread's newest message.
    std::optional<os::ObjectID> selected_folder;
    // An action whose record kept the folder selected when the user acted, used when selected_folder is unset.
    std::optional<os::ObjectID> action;
    std::vector<std::shared_ptr<CVTContact>> run(os::Transaction& transaction) override;
};

class CVTInterfaceOpenMessageCompleteDataOperation : public CVTActionGenericCompleteDataOperation {
public:
    void complete_action(CVTAction&, os::Transaction&) override {}
};

}  // namespace vantor
