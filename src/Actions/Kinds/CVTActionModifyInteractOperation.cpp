/*
 * Carries out a label change in two halves: one Gmail batch on the action's threads or messages,
 * then the same folders added to and removed from the stored messages. The Gmail answer is fed to
 * the closing step, which checks it before it touches the store, and a last step refreshes the
 * folder counters. Threads that bring a list of undrafted message ids are changed in those
 * messages alone, on both sides.
 */
#include "CVTActionModifyInteractOperation.h"

#include <algorithm>

#include "Actions/Kinds/ActionGmailSteps.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTSortThreadUtility.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {
// A folder without a label id is left out, so it neither reaches Gmail nor changes in the store,
// because the closing step finds its folders through these same ids.
std::vector<std::string> label_ids(const std::vector<std::shared_ptr<CVTFolderShadow>>& folders) {
    std::vector<std::string> ids;
    for (const auto& folder : folders) {
        if (!folder->gmail_label_id.empty()) ids.push_back(folder->gmail_label_id);
    }
    return ids;
}

// Brings the thread up to date after a message has lost its place in it. A local draft is marked
// deleted before the thread is recomputed, so the recount meets the draft with its new marks. The
// thread's flags are recomputed only if its folders changed, but it is sorted again either way.
void thread_step(CVTMessage& message, os::Transaction& transaction) {
    if (auto* draft = message.as_local_draft()) {
        draft->set_local_deleted_draft(1);
        draft->set_draft_is_online(0);
    }
    auto thread = message.thread();
    if (!thread) return;
    if (CVTThreadUtility::update_thread_folders(*thread)) CVTThreadUtility::update_thread_flags(*thread);
    CVTSortThreadUtility::sort_thread(thread, transaction);
}

// Whether the message is the draft of a thread whose change went to the messages beside it: it keeps its
// labels, as it does on Gmail.
bool left_beside(const CVTMessage& message, const CVTActionShadow& shadow) {
    // For a thread whose list is {m1, m2}, message m3 is left beside and m1 is not. A thread
    // without a list leaves none of its messages out.
    auto thread = message.thread();
    if (!thread) return false;
    for (const auto& item : shadow.thread_shadow) {
        if (!item->undrafted_message_ids || thread->gmailThreadId() != item->gmail_thread_id) continue;
        const auto& changed = *item->undrafted_message_ids;
        return std::ranges::find(changed, message.gmailMessageId().value_or("")) == changed.end();
    }
    return false;
}
}  // namespace

void CVTActionModifyInteractOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    auto gmail = make_op<CVTThreadMessageModifyGmailOperation>();
    set_action_ids(*gmail, *shadow);
    for (const auto& thread : shadow->thread_shadow) {
        if (thread->undrafted_message_ids) gmail->undrafted_messages[thread->gmail_thread_id] = *thread->undrafted_message_ids;
    }
    auto add = label_ids(shadow->folder_add_shadow);
    auto remove = label_ids(shadow->folder_remove_shadow);
    gmail->folder_add_id = add;
    gmail->folder_remove_id = remove;
    auto complete = closing_step<CVTActionModifyInteractCompleteDataOperation>(gmail, shadow);
    // From here on the list holds the added and the removed labels, for the refresh alone: adding
    // A and removing B refreshes both A and B. This must stay below the assignment to
    // folder_add_id, or the removed labels would be sent to Gmail as added ones.
    add.insert(add.end(), remove.begin(), remove.end());
    auto refresh = refresh_step(shadow, add);
    // Index 1 is the closing step, so the operation answers with that step's action result and not
    // with the Gmail batch or the refresh's bool.
    run_steps(*this, action_steps, result_at<1>{}, gmail, complete, refresh);
}

// Items no longer stored are simply absent from the answer, so it can be shorter than the shadow's
// list. Both queries are bound to the account, which keeps an item with the same Gmail id in
// another account out of the change.
std::vector<std::shared_ptr<CVTMessage>> action_messages(const CVTActionShadow& shadow, const CVTAccount& account,
                                                         bool message_mode, os::Transaction& transaction) {
    std::vector<std::shared_ptr<CVTMessage>> messages;
    if (message_mode) {
        std::vector<std::string> ids;
        for (const auto& message : shadow.messages_shadow) ids.push_back(message->gmail_message_id);
        if (ids.empty()) return messages;
        return transaction.fetch_all<CVTMessage>(os::fetch_of<CVTMessage>().where(
            CVTMessage::k_account == account.object_id() && CVTMessage::k_gmailMessageId.in(ids)));
    }
    std::vector<std::string> ids;
    for (const auto& thread : shadow.thread_shadow) ids.push_back(thread->gmail_thread_id);
    if (ids.empty()) return messages;
    for (const auto& thread : transaction.fetch_all<CVTThread>(os::fetch_of<CVTThread>().where(
             CVTThread::k_account == account.object_id() && CVTThread::k_gmailThreadId.in(ids)))) {
        for (auto& message : CVTThreadUtility::thread_messages(*thread)) messages.push_back(message);
    }
    return messages;
}

void CVTActionModifyInteractCompleteDataOperation::complete_action(CVTAction&, os::Transaction& transaction) {
    auto shadow = find_action_shadow();
    // Throws before any message is changed if Gmail refused an item with something other than a
    // 404. An item answered with 404 still gets the local change.
    auto account = check_batch_result(*shadow, transaction);
    auto add = folders_with_label_ids(label_ids(shadow->folder_add_shadow), *account);
    auto remove = folders_with_label_ids(label_ids(shadow->folder_remove_shadow), *account);
    for (const auto& message : action_messages(*shadow, *account, message_mode, transaction)) {
        if (left_beside(*message, *shadow)) continue;
        apply_modify_to_message(message, *shadow, add, remove, transaction);
    }
}

void apply_modify_to_message(const std::shared_ptr<CVTMessage>& message, const CVTActionShadow& shadow,
                             const std::vector<std::shared_ptr<CVTFolder>>& add,
                             const std::vector<std::shared_ptr<CVTFolder>>& remove, os::Transaction& transaction) {
    if (shadow.act_type == raw_value(cvt_action_type::mark_as_starred)) {
        CVTContactUtility::rank_message(*message, contact_rank::rank_star, transaction);
    }
    // Adding comes before removing so that a moved message is not without folders in between. A
    // message only in folder A that moves to B has two folders and then one; the other way round
    // it would reach zero, and the removal loop would run thread_step, which marks a local draft
    // as deleted.
    for (const auto& folder : add) {
        message->add_to_folders(folder);
        CVTMessageUtility::update_flags_from_folders(message, true, transaction);
    }
    for (const auto& folder : remove) {
        message->remove_from_folders(folder);
        bool draft_leaves_drafts = message->as_local_draft() && folder->folderType_case() == folder_type::draft;
        CVTMessageUtility::update_flags_from_folders(message, true, transaction);
        // The count is checked after each removal, so a message losing its only two folders
        // reaches the thread step at the second. A local draft gets there as soon as it leaves
        // Drafts, even with other folders left.
        if (draft_leaves_drafts || message->folders_count() == 0) thread_step(*message, transaction);
    }
}

}  // namespace vantor
