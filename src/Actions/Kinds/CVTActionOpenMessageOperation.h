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

// Ranks the sender of the thread's message in the folder acted from, or with a message the addresses of that
// message (contacts answer "not available" until their subsystem installs its ranking). A message no longer
// stored ranks nobody: a send it follows has gone and must not fail for it.
class CVTContactRankDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTThreadShadow> thread_shadow;
    std::shared_ptr<CVTMessageShadow> message_shadow;
    contact_rank rank_mode = contact_rank::rank_open;
    bool run(os::Transaction& transaction) override;
};

class CVTInterfaceOpenMessageCompleteDataOperation : public CVTActionGenericCompleteDataOperation {
public:
    void complete_action(CVTAction&, os::Transaction&) override {}
};

}  // namespace vantor
