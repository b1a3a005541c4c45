#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Foundation/Services.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

class CVTAccount;
class CVTAction;
class CVTAttachment;
class CVTFolder;

using ActionShadows = std::vector<std::shared_ptr<CVTActionShadow>>;

// The records of draft actions, which the drafts subsystem makes: the draft action itself, or the group of a
// send with the archive actions of its conversation (current folder: where the user sent from).
struct DraftActionHooks {
    static constexpr std::string_view group_name = "draft_actions";
    std::function<std::shared_ptr<CVTAction>(const CVTLocalMessageInfo& info, cvt_action_type kind,
                                             const std::optional<os::ObjectID>& current_folder,
                                             os::Transaction& transaction)>
        create_draft_action;

    std::vector<HookPresence> hook_presence() const { return {{"create_draft_action", bool(create_draft_action)}}; }
};

// Turns one request into stored action records in one transaction: per account, in groups of at most 10
// threads or messages, a mark-as-read before archiving or trashing unread mail, several records under a parent.
// The folders a request names become each account's own (a label by its path); an account that lacks one is
// left as it was and the user is told.
// The same transaction applies the visible local effect: the rows the records take out of folders are hidden,
// and read, unread, star and unstar change the messages' folders at once. Its result is one snapshot per
// top-level record.
class CVTActionCreateDataOperation : public CVTDataOperation<ActionShadows> {
public:
    // One account's slice of a request.
    struct CVTAccountFolderAction {
        std::shared_ptr<CVTAccount> account;
        std::shared_ptr<CVTFolder> current_folder;
        std::vector<std::shared_ptr<CVTFolder>> folder_add;
        std::vector<std::shared_ptr<CVTFolder>> folder_remove;
        std::vector<std::shared_ptr<os::ManagedObject>> threads_messages;
    };

    static constexpr std::size_t group_size = 10;

    std::shared_ptr<CVTRunActionInfo> info;

    ActionShadows run(os::Transaction& transaction) override;

    static ActionShadows create_actions(const CVTRunActionInfo& info, os::Transaction& transaction);
    // The slice's records in groups of 10, in group order; the threads' list rows they hide are hidden.
    static std::vector<std::shared_ptr<CVTAction>> create_folder_actions(const CVTAccountFolderAction& slice,
                                                                         cvt_action_type kind, bool no_draft_upload,
                                                                         os::Transaction& transaction);
    // One record from a slice whose items are one group, with its flag changes (the rows it hides are left
    // to create_folder_actions, which hides those of every group together).
    static std::shared_ptr<CVTAction> create_action(const CVTAccountFolderAction& slice, cvt_action_type kind,
                                                    os::Transaction& transaction);
    static std::shared_ptr<CVTAction> create_calendar_action(const std::shared_ptr<CVTAttachment>& attachment,
                                                             cvt_action_type kind, calendar_action answer,
                                                             os::Transaction& transaction);
};

}  // namespace vantor
