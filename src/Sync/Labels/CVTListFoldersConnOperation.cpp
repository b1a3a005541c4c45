/*
 * Brings an account's stored folders in line with its Gmail label list. A request step fetches the
 * list and feeds it to a data step, which loads the account for editing and hands both to
 * sync_folders. That function first sorts the differences into three work lists, for deletion,
 * addition and update, and writes to the store only afterwards, so a rejected list changes
 * nothing. An optional counters step runs after the merge.
 */
#include "CVTListFoldersConnOperation.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Counters/CVTCountersFoldersConnOperation.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace {
// Does nothing when the account already has a folder of the all_mail type, so repeated syncs add
// no second one. The label id serves as both path and gmailLabelId, and the shown name is derived
// from it.
void ensure_all_mail_folder(const std::shared_ptr<CVTAccount>& account, os::Transaction& transaction) {
    if (CVTAccountUtility::folder_of_type(*account, raw_value(folder_type::all_mail))) return;
    const auto& path = CVTFolderUtility::all_mail_label_id();
    auto folder = transaction.create<CVTFolder>();
    folder->set_account(account);
    folder->set_path(path);
    folder->set_name(CVTFolderUtility::localized(path));
    folder->set_folderType(folder_type::all_mail);
    folder->set_folder_visible(1);
    folder->set_gmailLabelId(path);  // the path is upper case already
}
}  // namespace

bool sync_folders(const std::shared_ptr<CVTAccount>& account, const gmail::LabelList& response,
                  os::Transaction& transaction) {
    const auto& labels = response.labels;
    auto folders = account->folders();

    // Entries without an id cannot be matched to a folder; they are left out here and skipped
    // again in the loop that compares labels.
    std::vector<std::string> label_ids;
    for (const auto& label : labels) {
        if (label.id) label_ids.push_back(*label.id);
    }
    auto is_listed = [&](const std::string& id) {
        return std::find(label_ids.begin(), label_ids.end(), id) != label_ids.end();
    };

    // Gmail always lists its system labels: a list without any label is a broken answer, not every label gone.
    if (label_ids.empty()) {
        log_error("sync_folders empty labels list");
        throw CVTError(gmail_error::missing_response);
    }

    // A folder without an id, or with one that is_gmail_label_id refuses, is kept although the
    // list lacks it. Example: ids A and B are stored and pass the check, the list names A and C; B
    // lands here and C in to_add.
    std::vector<std::shared_ptr<CVTFolder>> to_delete;
    for (const auto& folder : folders) {
        auto id = folder->gmailLabelId();
        if (id && CVTFolderUtility::is_gmail_label_id(*id) && !is_listed(*id)) to_delete.push_back(folder);
    }

    // When two folders carry one id, the later one is the one kept in step.
    std::map<std::string, std::shared_ptr<CVTFolder>> by_label_id;
    for (const auto& folder : folders) {
        if (auto id = folder->gmailLabelId()) by_label_id[*id] = folder;
    }

    // The pointers refer to entries of response.labels, so response has to stay unchanged until
    // the loops that write them have run.
    std::vector<const gmail::LabelFields*> to_add;
    std::vector<std::pair<std::shared_ptr<CVTFolder>, const gmail::LabelFields*>> to_update;
    for (const auto& label : labels) {
        if (!label.id) continue;
        auto found = by_label_id.find(*label.id);
        if (found == by_label_id.end()) {
            to_add.push_back(&label);
            continue;
        }
        const auto& folder = found->second;
        if (folder->path() != label.name || folder->folder_color() != label.text_color() ||
            folder->folder_bg_color() != label.background_color()) {
            to_update.emplace_back(folder, &label);
        }
    }

    // Placed ahead of the early return so that an account whose labels are unchanged still gets
    // the folder.
    ensure_all_mail_folder(account, transaction);
    if (to_delete.empty() && to_add.empty() && to_update.empty()) return false;

    for (const auto& [folder, label] : to_update) {
        folder->set_path(label->name);
        // The name follows the path, so a renamed nested label shows its new last level.
        folder->set_name(label->name ? std::optional<std::string>(CVTFolderUtility::last_level(*label->name))
                                     : std::nullopt);
        folder->set_folder_color(label->text_color());
        folder->set_folder_bg_color(label->background_color());
    }
    for (const auto* label : to_add) CVTFolderUtility::create_folder(account, *label, transaction);
    // The label is gone from Gmail and from its messages there: the folder goes, its messages stay.
    for (const auto& folder : to_delete) transaction.remove(folder);

    log_verbose("sync_folders added " + std::to_string(to_add.size()) + " deleted " + std::to_string(to_delete.size()) +
                " updated " + std::to_string(to_update.size()));
    return true;
}

GoogleQuery CVTListFoldersGmailOperation::build_query() { return gmail::labels_list(); }

bool CVTListFoldersDataOperation::run(os::Transaction& transaction) {
    if (!account_shadow || !response) throw CVTError(data_error::missing_account);
    auto account = transaction.edit<CVTAccount>(account_shadow->account);
    if (!account) throw CVTError(data_error::missing_account);
    return sync_folders(account, *response, transaction);
}

void CVTListFoldersConnOperation::execute() {
    auto request = make_op<CVTListFoldersGmailOperation>();
    request->account_shadow = account_shadow;
    auto merge = make_op<CVTListFoldersDataOperation>();
    merge->account_shadow = account_shadow;
    feed(request, merge, &CVTListFoldersDataOperation::response);
    auto rules = ChildrenRules::one_level();
    // The result is taken by position: 0 is the request, 1 the merge. Counters come behind the
    // merge, so they leave that position intact and run once the folders are up to date; a step
    // put before the merge would need a new index.
    if (!calculate_counters) return run_steps(*this, rules, result_at<1>{}, request, merge);
    auto counters = make_op<CVTCountersFoldersConnOperation>();
    counters->account_shadow = account_shadow;
    run_steps(*this, rules, result_at<1>{}, request, merge, counters);
}

}  // namespace vantor
