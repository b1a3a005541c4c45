/*
 * Turns an action record and the records it points to into a tree of shadow objects. The
 * constructor and later refreshes both go through load_action, which copies the plain fields
 * first, then the draft, the sub-actions and the account, and last the threads, messages, folders
 * and attachment. Each list is built in a local vector and moved into its field when complete, so
 * a failing element leaves the former list in place.
 */
#include "CVTActionShadow.h"

#include <chrono>

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

// The call below runs this class's load_action even while a derived object is being built, since
// virtual dispatch in a constructor does not reach overrides.
CVTActionShadow::CVTActionShadow(const CVTAction& record)
    : action(record.object_id()), act_create_date(std::chrono::system_clock::now()) {
    load_action(record);
}

void CVTActionShadow::load_action(const CVTAction& record) {
    // Checked before a field is replaced, so an action without a zguid leaves the snapshot as it
    // was.
    auto zguid = record.zguid();
    if (!zguid) throw CVTError(action_error::missing_zguid);
    action_zguid = *zguid;
    act_type = record.action_type().value_or("");

    act_group = record.action_group();
    act_account_group = record.action_account_group();
    act_error = record.action_error();
    act_run_state = record.action_run_state();
    act_retry = record.action_retry();
    action_is_retryable = record.action_is_retryable();
    act_no_run = record.action_no_run();
    act_is_undo = record.action_is_undo();
    action_is_undoable = record.action_is_undoable();
    action_is_redo = record.action_is_redo();
    action_is_redoable = record.action_is_redoable();

    act_create_date = record.createDate().value_or(std::chrono::system_clock::now());
    act_needs_update_before_running = record.action_needs_update_before_running();
    action = record.object_id();

    if (auto draft = record.draft()) {
        draft_shadow = std::make_shared<CVTLocalMessageShadow>(*draft);
        draft_shadow->include_attachments = record.draft_include_attachments();
        draft_shadow->delete_local = record.draft_delete_local();
    }

    std::vector<std::shared_ptr<CVTActionShadow>> subs;
    // Each sub-action goes through this same constructor, so its own sub-actions are followed too,
    // and an error in a nested one ends the whole load.
    for (auto& sub : record.sub_actions()) subs.push_back(std::make_shared<CVTActionShadow>(*sub));
    actions_sub_shadow = std::move(subs);

    // An action that only groups the actions of several accounts carries nothing else.
    if (record.action_account_group() == 1) return;

    // Needed from here on: the account is required of actions that work on records, not of the
    // pure grouping ones that returned above.
    auto owner = record.action_account();
    if (!owner) throw CVTError(action_error::missing_account);
    account_shadow = std::make_shared<CVTAccountShadow>(*owner);

    std::vector<std::shared_ptr<CVTThreadShadow>> threads;
    for (auto& t : record.action_threads()) {
        auto shadow = std::make_shared<CVTThreadShadow>(*t);
        // Worked out here while the thread record is at hand; the thread shadow's constructor
        // leaves this field unset.
        shadow->undrafted_message_ids = CVTThreadUtility::undrafted_message_ids(*t);
        threads.push_back(std::move(shadow));
    }
    thread_shadow = std::move(threads);
    std::vector<std::shared_ptr<CVTMessageShadow>> messages;
    for (auto& m : record.action_messages()) messages.push_back(std::make_shared<CVTMessageShadow>(*m));
    messages_shadow = std::move(messages);
    std::vector<std::shared_ptr<CVTFolderShadow>> added;
    for (auto& f : record.action_folders_add()) added.push_back(std::make_shared<CVTFolderShadow>(*f));
    folder_add_shadow = std::move(added);
    std::vector<std::shared_ptr<CVTFolderShadow>> removed;
    for (auto& f : record.action_folders_remove()) removed.push_back(std::make_shared<CVTFolderShadow>(*f));
    folder_remove_shadow = std::move(removed);

    if (auto attachment = record.action_attachment()) attachment_shadow = std::make_shared<CVTAttachmentShadow>(*attachment);

    // A stored number that is no known case becomes none, so the optional holds a value once this
    // line has run.
    act_cal_action = case_of<calendar_action>(record.attachment_calendar_action()).value_or(calendar_action::none);
    act_event_uid = record.attachment_calendar_event_uid();
    act_calendar_id = record.attachment_calendar_id();
    // Emptied first because a refresh would otherwise append the same addresses again. An owner
    // with an address and two aliases with theirs gives three entries, the owner's first.
    act_account_mails.clear();
    if (act_event_uid) {
        // An alias's owner answers for it; the owner's address and all its aliases are the account's.
        std::shared_ptr<CVTAccount> account = alias_owner(*owner);
        if (!account) account = owner;
        if (auto mail = account->mail()) act_account_mails.push_back(*mail);
        for (auto& alias : account->aliases()) {
            if (auto mail = alias->mail()) act_account_mails.push_back(*mail);
        }
    }
}

}  // namespace vantor
