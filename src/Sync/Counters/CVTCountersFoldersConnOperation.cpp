/*
 * Brings folder counters up to date from Gmail and sums them for the unified account. For one
 * account, the eligible label ids feed a batch request, its replies are written to the matching
 * folders, and the unified sums are then recomputed from the stored values. That order matters,
 * because the sums read what the step before wrote. A separate operation fills a folder's totals
 * from a mailbox profile instead of a label.
 */
#include "CVTCountersFoldersConnOperation.h"

#include <cstdint>

#include "Accounts/Google/CVTGmailUtility.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Support/SuccessesOfType.h"
#include "Sync/Support/EnabledAccounts.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"

namespace vantor {

namespace {
std::shared_ptr<CVTAccount> account_of(const std::shared_ptr<CVTAccountShadow>& shadow, os::Transaction& transaction) {
    auto account = shadow ? transaction.edit<CVTAccount>(shadow->account) : nullptr;
    if (!account) throw CVTError(data_error::missing_account);
    return account;
}

// Counters come from outside: a sum that would overflow stays at the largest value.
void add_counter(std::int64_t& sum, std::int64_t value) {
    // The builtin stores the wrapped value in sum even when it reports overflow, so sum has to be
    // replaced. Overflow needs both operands to have the same sign, so the sign of value tells the
    // direction: the largest value less 5, plus 10, stays at the largest value.
    if (__builtin_add_overflow(sum, value, &sum)) sum = value < 0 ? INT64_MIN : INT64_MAX;
}

std::vector<std::shared_ptr<CVTFolder>> folders_of_types(const CVTAccount& account, const std::vector<folder_type>& types) {
    std::vector<std::shared_ptr<CVTFolder>> folders;
    for (auto type : types) {
        // A type the account has no folder for is skipped, so the result can be shorter than
        // types.
        if (auto folder = CVTAccountUtility::folder_of_type(account, raw_value(type))) folders.push_back(folder);
    }
    return folders;
}
}  // namespace

LabelIdList CVTCountersElegibileFoldersDataOperation::run(os::Transaction& transaction) {
    auto account = account_of(account_shadow, transaction);
    // Without explicit types the account's default set of counter folders is used.
    auto folders = folder_types ? folders_of_types(*account, *folder_types) : CVTFolderUtility::counter_folders(*account);
    LabelIdList ids;
    for (const auto& folder : folders) {
        // Folders without a usable label id cannot be asked for by label, so they are left out
        // here.
        if (auto id = folder->gmailLabelId(); id && CVTFolderUtility::is_gmail_label_id(*id)) ids.push_back(*id);
    }
    return ids;
}

GoogleQuery CVTFoldersInfoBatchGmailOperation::build_query() {
    if (!folders) throw CVTError(data_error::missing_folders);
    LabelIdList ids;
    // The input is either plain label ids, as the eligible step feeds them, or folder shadows from
    // a caller; both are reduced to ids.
    if (auto* given = std::get_if<LabelIdList>(&*folders)) {
        ids = *given;
    } else {
        for (const auto& shadow : std::get<CVTFolderShadowList>(*folders)) ids.push_back(shadow->gmail_label_id);
    }
    BatchQuery batch;
    for (const auto& id : ids) {
        // Checked again because ids taken from shadows have not been through the eligible step's
        // filter.
        if (CVTFolderUtility::is_gmail_label_id(id)) batch.calls.push_back(gmail::labels_get(id));
    }
    if (batch.calls.empty()) throw CVTError(gmail_error::no_query);
    return batch;
}

bool CVTCountersFoldersUpdateDataOperation::run(os::Transaction& transaction) {
    auto account = account_of(account_shadow, transaction);
    if (!labels) throw CVTError(action_error::missing_action);
    // A single label reply takes this short path; a batch reply is handled below. In both, the
    // result tells whether a stored folder was updated.
    if (auto* label = std::get_if<gmail::LabelFields>(&*labels)) {
        auto folder = label->id ? CVTAccountUtility::folder_with_label_id(*label->id, *account) : nullptr;
        if (!folder) return false;
        CVTFolderUtility::update_counters(*folder, *label);
        return true;
    }
    const auto& batch = std::get<BatchResult>(*labels);
    // A partial answer would leave the folders out of step with each other: all or nothing.
    auto failures = CVTGmailUtility::collect_batch_errors({batch}, 0, true);
    // Thrown before the loop below writes its first counter, which is what keeps the update all or
    // nothing.
    if (!failures.empty()) throw failures.front().error;
    bool found = false;
    for (const auto& [id, reply] : batch.successes) {
        auto parsed = read_success<gmail::LabelFields>(reply);
        // A reply that cannot be read as a label, or that has no id, cannot be matched to a folder
        // and is passed over.
        if (!parsed || !parsed->id) continue;
        auto folder = CVTAccountUtility::folder_with_label_id(*parsed->id, *account);
        if (!folder) continue;
        CVTFolderUtility::update_counters(*folder, *parsed);
        found = true;
    }
    return found;
}

bool CVTAllMailCountersDataOperation::run(os::Transaction& transaction) {
    if (!profile) throw CVTError(gmail_error::missing_response);
    auto folder = folder_shadow ? transaction.edit<CVTFolder>(folder_shadow->folder) : nullptr;
    if (!folder) return false;
    // The profile's totals are put into label form so that they go through the same
    // update_counters as label replies. Just the two totals are filled in; the unread fields are
    // left as constructed.
    gmail::LabelFields totals;
    totals.messages_total = profile->messages_total;
    totals.threads_total = profile->threads_total;
    CVTFolderUtility::update_counters(*folder, totals);
    return true;
}

bool CVTCountersFoldersUpdateAllAccountDataOperation::run(os::Transaction& transaction) {
    auto unified = CVTAccountQueryUtility::fetch_all_type_account(transaction);
    if (!unified) return false;
    auto sums = folders_type ? folders_of_types(*unified, *folders_type) : CVTFolderUtility::counter_folders(*unified);
    // Having no folder to sum counts as success, unlike a missing unified account, which gives
    // false.
    if (sums.empty()) return true;
    auto accounts = enabled_real_accounts(transaction);
    for (const auto& sum : sums) {
        // The sums start from zero and replace the stored values, so running this again does not
        // count twice. With 3 unread in one account's inbox and 5 in another's, the unified inbox
        // gets 8; an account without a folder of the type adds nothing.
        std::int64_t messages_total = 0, messages_unread = 0, threads_total = 0, threads_unread = 0;
        for (const auto& account : accounts) {
            auto folder = CVTAccountUtility::folder_of_type(*account, sum->folderType());
            if (!folder) continue;
            add_counter(messages_total, folder->gmailMessagesTotal());
            add_counter(messages_unread, folder->gmailMessagesUnread());
            add_counter(threads_total, folder->gmailThreadsTotal());
            add_counter(threads_unread, folder->gmailThreadsUnread());
        }
        sum->set_gmailMessagesTotal(messages_total);
        sum->set_gmailMessagesUnread(messages_unread);
        sum->set_gmailThreadsTotal(threads_total);
        sum->set_gmailThreadsUnread(threads_unread);
    }
    return true;
}

void CVTCountersFoldersConnOperation::execute() {
    auto eligible = make_op<CVTCountersElegibileFoldersDataOperation>();
    eligible->account_shadow = account_shadow;
    eligible->folder_types = folder_types;
    auto request = make_op<CVTFoldersInfoBatchGmailOperation>();
    request->account_shadow = account_shadow;
    auto update = make_op<CVTCountersFoldersUpdateDataOperation>();
    update->account_shadow = account_shadow;
    feed(eligible, request, &CVTFoldersInfoBatchGmailOperation::folders);
    feed(request, update, &CVTCountersFoldersUpdateDataOperation::labels);
    // last_result makes the outcome that of the unified sums, not of the account's own update.
    run_steps(*this, ChildrenRules::one_level(), last_result{}, eligible, request, update,
              make_op<CVTCountersFoldersUpdateAllAccountDataOperation>());
}

}  // namespace vantor
