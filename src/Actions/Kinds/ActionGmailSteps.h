#pragma once
// The steps the modify, trash and delete actions share: the Gmail call on the action's threads (or its
// messages when it has none), the closing step fed with its answer, and the counters refresh.
#include <memory>
#include <string>
#include <vector>

#include "Accounts/Google/CVTModifyGmailOperations.h"
#include "Actions/Kinds/CVTActionRefreshFolderLaunchDataOperation.h"
#include "Actions/Kinds/CVTActionRemovedGenericCompleteDataOperation.h"

namespace vantor {

// The Gmail ids of the action's threads, or of its messages when it has no threads.
template <class GmailStep>
void set_action_ids(GmailStep& gmail, const CVTActionShadow& shadow) {
    gmail.account_shadow = shadow.account_shadow;
    GmailIdList ids;
    for (const auto& thread : shadow.thread_shadow) ids.push_back(thread->gmail_thread_id);
    if (!ids.empty()) {
        gmail.thread_id = ids;
        return;
    }
    for (const auto& message : shadow.messages_shadow) ids.push_back(message->gmail_message_id);
    gmail.message_id = ids;
    gmail.message_mode = true;
}

// The closing step of the action, fed with the Gmail step's answer.
template <class Complete, class GmailStep>
std::shared_ptr<Complete> closing_step(const std::shared_ptr<GmailStep>& gmail, const std::shared_ptr<CVTActionShadow>& shadow) {
    auto complete = make_op<Complete>();
    complete->action_shadow = shadow;
    complete->message_mode = gmail->message_mode;
    feed(gmail, complete, &CVTActionRemovedGenericCompleteDataOperation::batch_result);
    return complete;
}

inline std::shared_ptr<CVTActionRefreshFolderLaunchDataOperation> refresh_step(const std::shared_ptr<CVTActionShadow>& shadow,
                                                                              std::vector<std::string> label_ids) {
    auto refresh = make_op<CVTActionRefreshFolderLaunchDataOperation>();
    refresh->account_shadow = shadow->account_shadow;
    refresh->action_shadow = shadow;
    refresh->folder_id = std::move(label_ids);
    return refresh;
}

// The Gmail step's error stays with it: the closing step turns it into the record's outcome.
inline constexpr ChildrenRules action_steps{.stop_on_failure = true, .child_errors = ChildrenRules::errors::kept_by_child};

}  // namespace vantor
