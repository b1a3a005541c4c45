/*
 * Empties Gmail labels in repeated passes and mirrors each pass into the store. The folder list is
 * checked as a whole, then each folder gets a label read and a loop of passes. A pass lists one
 * page of ids, deletes or relabels them on Gmail, applies the same change locally and reads the
 * counters again. The number of ids listed travels back up through the step results, and the loop
 * uses it to decide whether to go on, so that number must reflect the listing and not the local
 * changes.
 */
#include "CleanLabelPasses.h"

#include <chrono>

#include "Accounts/Google/CVTModifyGmailOperations.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Timer.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Sync/Counters/CVTFolderInfoConnOperation.h"
#include "Sync/Counters/CVTGetFolderGmailOperation.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Search/CVTListGmailOperations.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

namespace vantor {

void CVTCleanLabelFromMessagesMutlipleConnOperation::execute() {
    if (!folders) throw CVTError(data_error::missing_folders);
    // The whole list is checked before a step is built, so one refused folder stops the clean-up
    // before the folders ahead of it are touched.
    for (const auto& folder : *folders) {
        // All Mail has no label: listing it lists every message of the account, and deleting those would
        // empty the whole mailbox.
        if (!folder || !CVTFolderUtility::is_gmail_label_id(folder->gmail_label_id)) {
            vantor::log_error("CVTCleanLabelFromMessages refused folder without label");
            throw CVTError(operation_error::invalid_parameter);
        }
    }

    std::vector<Ptr> steps;
    for (const auto& folder : *folders) {
        auto label = make_op<CVTGetFolderGmailOperation>();
        label->account_shadow = folder->account_shadow;
        label->folder_identifier = folder->gmail_label_id;
        // The label read is there for its effect and its log line; its result is not handed to the
        // cleaning step.
        label->complete_block = [](const Ptr& op) {
            if (auto error = op->error()) vantor::log_error("CVTGetFolderGmailOperation error " + error->text());
        };
        auto single = make_op<CVTCleanLabelFromMessagesSingleConnOperation>();
        single->delete_ = delete_;
        single->max_passes = max_passes;
        single->folder_shadow = folder;
        single->clean_label_delegatex = clean_label_delegatex;
        steps.push_back(label);
        steps.push_back(single);
    }
    run_children(steps, ChildrenRules::one_level());
}

void CVTCleanLabelFromMessagesSingleConnOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folders);
    run_round(folder_shadow);
}

void CVTCleanLabelFromMessagesSingleConnOperation::run_round(const std::shared_ptr<CVTFolderShadow>& folder) {
    // Counted before the pass starts, so round_done sees a number that includes the pass just
    // finished.
    ++passes_;
    auto pass = make_op<CVTCleanLabelFromMessagesSingleRecurringConnOperation>();
    pass->delete_ = delete_;
    pass->folder_shadow = folder;
    auto self = std::static_pointer_cast<CVTCleanLabelFromMessagesSingleConnOperation>(shared_self());
    // The block holds self, which keeps this operation alive while its pass is on the separate
    // queue.
    pass->complete_block = [self, folder](const Ptr& finished) {
        self->round_done(folder, std::static_pointer_cast<CVTOperation<std::uint64_t>>(finished));
    };
    recurring_queue->add_operation(pass);
}

void CVTCleanLabelFromMessagesSingleConnOperation::round_done(
    const std::shared_ptr<CVTFolderShadow>& folder, const std::shared_ptr<CVTOperation<std::uint64_t>>& pass) {
    // An operation already cancelled or finished must neither finish a second time nor queue
    // another pass.
    if (is_cancelled() || is_finished()) return;
    if (auto error = pass->error()) {
        vantor::log_error("CVTCleanLabelFromMessagesSingleConnOperation run error " + error->text());
        // The messages the pass listed may still carry the label: the clean-up did not do its job.
        return finish_error(*error);
    }
    auto listed = pass->typed_result();
    // Tested before the limit, so an empty listing on the last permitted pass is still a success.
    // With 450 messages, and each pass removing what it listed, the passes list 200, 200, 50 and
    // 0: a limit of 4 succeeds, while a limit of 3 fails after the 50.
    if (!listed || *listed == 0) return finish();
    if (passes_ >= max_passes) {
        vantor::log_error("CVTCleanLabelFromMessagesSingleConnOperation pass limit " + std::to_string(max_passes) + " " +
                  folder->gmail_label_id);
        return finish_error(CVTError(operation_error::invalid_input));
    }
    auto self = std::static_pointer_cast<CVTCleanLabelFromMessagesSingleConnOperation>(shared_self());
    // The next pass is started from a timer and not from within the completion of the last one.
    // The operation may be cancelled in between, hence the second check.
    dispatch_after(std::chrono::milliseconds(1), [self, folder] {
        if (self->is_cancelled() || self->is_finished()) return;
        self->run_round(folder);
    });
}

void CVTCleanLabelFromMessagesSingleRecurringConnOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    auto list = make_op<CVTListMessagesGmailOperation>();
    list->account_shadow = folder_shadow->account_shadow;
    list->label_id = folder_shadow->gmail_label_id;
    // No page token is set: removed messages drop out of the label's listing, so the first page of
    // the next pass holds the ones that remain.
    list->gmail_max_results = bunch;
    auto modify = make_op<CVTCleanLabelFromMessagesSingleModifyThreadOperation>();
    modify->delete_ = delete_;
    modify->folder_shadow = folder_shadow;
    feed(list, modify, &CVTCleanLabelFromMessagesSingleModifyThreadOperation::listing);
    // The pass takes the result of its last step, modify, which is the count round_done reads.
    run_steps(*this, ChildrenRules::one_level(), last_result{}, list, modify);
}

void CVTCleanLabelFromMessagesSingleModifyThreadOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    if (!listing) throw CVTError(gmail_error::missing_response);

    std::vector<std::string> ids;
    for (const auto& message : listing->messages) {
        if (message.id) ids.push_back(message.id->text);
    }
    std::vector<std::string> labels{folder_shadow->gmail_label_id};
    // Nothing is sent for an empty list, and the 0 ends the loop in round_done.
    if (ids.empty()) return finish_result(std::uint64_t{0});

    auto collect = make_op<CVTCleanLabelFromMessagesSingleRecurringCollectOperation>();
    collect->delete_ = delete_;
    collect->account_shadow = folder_shadow->account_shadow;
    collect->message_id = ids;
    collect->folder_remove_id = labels;
    auto counters = make_op<CVTFolderInfoConnOperation>();
    counters->folder = folder_shadow;
    // Generic because the delete and modify requests are different types. Gmail is changed first,
    // then the store, and the counters are read last so that they follow the removal. result_at<1>
    // picks the second step, collect, as the result.
    auto run_pass = [&](const auto& request) {
        request->account_shadow = folder_shadow->account_shadow;
        request->message_id = ids;
        run_steps(*this, ChildrenRules::one_level(), result_at<1>{}, request, collect, counters);
    };
    if (delete_) return run_pass(make_op<CVTMessageBatchDeleteGmailOperation>());
    auto modify = make_op<CVTMessageBatchModifyGmailOperation>();
    // Only the modify request needs the label; the delete request works from the ids alone.
    modify->folder_remove_id = labels;
    run_pass(modify);
}

std::uint64_t CVTCleanLabelFromMessagesSingleRecurringCollectOperation::run(os::Transaction& transaction) {
    auto account = account_shadow ? transaction.fetch_existing<CVTAccount>(account_shadow->account) : nullptr;
    if (!account) throw CVTError(data_error::missing_account);
    auto ids = message_id.value_or(std::vector<std::string>{});
    if (ids.empty()) return 0;

    std::vector<std::shared_ptr<CVTFolder>> folders;
    for (const auto& label : folder_remove_id.value_or(std::vector<std::string>{})) {
        if (auto folder = CVTAccountUtility::folder_with_label_id(label, *account)) folders.push_back(folder);
    }
    // Local drafts are included: they carry the Gmail id of their server copy.
    auto messages = transaction.fetch_all<CVTMessage>(os::fetch_of<CVTMessage>().where(
        CVTMessage::k_account == account->object_id() && CVTMessage::k_gmailMessageId.in(ids)));
    for (const auto& message : messages) {
        if (delete_) {
            CVTMessageUtility::delete_message(message, false, transaction);
            continue;
        }
        for (const auto& folder : folders) CVTMessageUtility::remove_folder_from_message(message, folder, transaction);
    }
    // Counts the ids asked for, not the messages found. If Gmail listed 200 and the store holds 3
    // of them, the result is 200 and the passes go on; returning 0 for messages the store lacks
    // would end them early.
    return ids.size();
}

}  // namespace vantor
