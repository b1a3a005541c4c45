/*
 * Builds the stored record for a draft action inside the caller's transaction. The draft is looked
 * up first and its action filled from the info; for a send that asks for archiving, the archive
 * actions of the conversation are then worked out. If there are any, a group record becomes the
 * parent of the send and of the archives, and the caller gets the group instead of the single
 * action.
 */
#include "CVTDraftActionRecord.h"

#include <algorithm>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Errors/CVTError.h"
#include "Drafts/Create/CVTDraftUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {

std::shared_ptr<CVTAction> record_of(cvt_action_type kind, os::Transaction& t) {
    auto action = t.create<CVTAction>();
    action->set_action_type(std::string(raw_value(kind)));
    return action;
}

// Either sign is enough: a local draft record, or a message filed in a draft folder.
bool is_draft(const CVTMessage& message) {
    return message.as_local_draft() || CVTMessageUtility::has_folder_of_type(message, folder_type::draft);
}

// What the archive takes: the whole conversation, or, when it holds another draft, its other messages one by
// one, since Gmail puts no label on a draft and refuses a conversation's change that would.
std::vector<std::shared_ptr<os::ManagedObject>> archived_items(const std::shared_ptr<CVTThread>& thread,
                                                               const CVTLocalMessage& sent) {
    auto messages = CVTThreadUtility::thread_messages(*thread);
    // The draft being sent is left out by its id, and locally deleted drafts do not count, so
    // neither forces the split into single messages.
    bool other_draft = std::ranges::any_of(messages, [&](const auto& m) {
        return m->object_id() != sent.object_id() && m->local_deleted_draft() != 1 && is_draft(*m);
    });
    if (!other_draft) return {thread};
    std::vector<std::shared_ptr<os::ManagedObject>> items;
    for (const auto& m : messages) {
        // Drafts and messages without a Gmail id are left out. With messages A and B that have ids
        // and a second draft D, the result is A and B; it may also be empty, which the caller
        // checks.
        if (!is_draft(*m) && m->gmailMessageId()) items.push_back(m);
    }
    return items;
}

// The archive actions of the draft's conversation, when everything they need is there.
std::vector<std::shared_ptr<CVTAction>> archive_actions(const CVTLocalMessage& draft,
                                                        const std::optional<os::ObjectID>& current_folder,
                                                        os::Transaction& t) {
    auto account = draft.account();
    auto thread = draft.thread();
    if (!account || !thread || !current_folder) return {};
    std::size_t kept = 0;
    for (auto& m : CVTThreadUtility::thread_messages(*thread)) kept += m->local_deleted_draft() != 1;
    // At least two messages not deleted locally are needed, so a new message alone in its
    // conversation gets no archive action.
    if (kept < 2) return {};
    auto folder = t.fetch_existing<CVTFolder>(*current_folder);
    if (!folder) return {};
    // A folder of the "all" account is exchanged for the folder of the same type in the draft's
    // own account, since the slice below pairs that account with the folder.
    if (auto owner = folder->account(); owner && owner->accountType() == raw_value(account_type::all)) {
        folder = CVTAccountUtility::folder_of_type(*account, folder->folderType());
        if (!folder) return {};
    }
    auto inbox = CVTAccountUtility::folder_of_type(*account, raw_value(folder_type::inbox));
    if (!inbox) return {};
    auto items = archived_items(thread, draft);
    if (items.empty()) return {};
    CVTActionCreateDataOperation::CVTAccountFolderAction slice;
    slice.account = account;
    slice.current_folder = folder;
    slice.folder_remove = {inbox};
    slice.threads_messages = std::move(items);
    return CVTActionCreateDataOperation::create_folder_actions(slice, cvt_action_type::archive, true, t);
}

}  // namespace

std::shared_ptr<CVTAction> CVTDraftActionRecord::create_draft_action(const CVTLocalMessageInfo& info, cvt_action_type kind,
                                                                     const std::optional<os::ObjectID>& current_folder,
                                                                     os::Transaction& t) {
    // Looked up before any record is created, so a missing draft throws without leaving a
    // half-filled action in the transaction.
    auto draft = CVTDraftUtility::local_draft_for_info(info.draft_guid, t);
    if (!draft) throw CVTError(draft_error::missing_draft);
    auto action = record_of(kind, t);
    action->set_action_account(draft->account());
    action->set_draft(draft);
    action->set_draft_include_attachments(info.include_attachments);
    action->set_draft_delete_local(info.delete_local);
    action->set_draft_send_archive(info.send_archive);
    if (kind == cvt_action_type::update_draft || kind == cvt_action_type::delete_draft || kind == cvt_action_type::send_draft)
        action->set_action_is_retryable(1);
    if (kind != cvt_action_type::send_draft || info.send_archive < 1) return action;

    auto archives = archive_actions(*draft, current_folder, t);
    // Archiving was asked for but there is nothing to archive: the send goes out as a plain action
    // without a group.
    if (archives.empty()) return action;
    auto group = record_of(cvt_action_type::act_group, t);
    group->set_action_account(draft->account());
    group->set_action_group(1);
    group->set_action_is_retryable(1);
    // The send is put in front and treated as a member like the others: with two archive actions,
    // three records get this group as their parent.
    archives.insert(archives.begin(), action);
    for (auto& member : archives) {
        member->set_parent_action(group);
        member->set_action_has_parent(1);
    }
    return group;
}

}  // namespace vantor
