/*
 * Lists what changed in a folder since its stored history id and reduces each page to at most one
 * id. The roller makes one CVTListSyncHistoryMessagesOperation per page, which runs the Gmail
 * request and then the collector, with the page fed from one to the other. When Gmail answers 404,
 * the request clears the folder's stored id before it reports the error.
 */
#include "CVTListSyncHistoryOperations.h"

#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace {
// A record that carries only its id counts as no change.
bool has_changes(const gmail::HistoryRecord& record) {
    return !record.labels_added.empty() || !record.labels_removed.empty() || !record.messages_deleted.empty() ||
           !record.messages_added.empty() || !record.messages.empty();
}

// Clears the folder's history id, then calls `done` (also when the store failed).
void forget_history_id(const os::ObjectID& folder, std::function<void()> done) {
    auto store = os::ObjectStore::default_store();
    // Each branch here has to call `done`, because it is what finishes the waiting request; a
    // branch without it would leave the operation unfinished.
    if (!store) return done();
    store->perform<bool>(
        [folder](os::Transaction& transaction) {
            auto record = transaction.edit<CVTFolder>(folder);
            if (record) record->set_gmailHistoryId(std::nullopt);
            return record != nullptr;
        },
        [done](bool) { done(); },
        [done](std::exception_ptr) {
            vantor::log_error("history id of the folder not cleared");
            done();
        });
}
}  // namespace

GoogleQuery CVTListSyncHistoryGmailOperation::build_query() {
    std::optional<std::string> label;
    // The All Mail id exists only locally, so Gmail would not know it; without a label the listing
    // covers the whole mailbox.
    if (label_id && *label_id != CVTFolderUtility::all_mail_label_id()) label = label_id;
    if (!history_id) throw CVTError(data_error::missing_historyid);
    return gmail::history_list(std::to_string(*history_id), label,
                               {"labelAdded", "labelRemoved", "messageAdded", "messageDeleted"});
}

void CVTListSyncHistoryGmailOperation::finish_with_response(std::optional<gmail::HistoryPage> response,
                                                            std::optional<CVTError> error) {
    if (error && error->code() == 404) {
        vantor::log_error("elaborate_result 404 " + label_id.value_or(""));
        // The store may answer after this method has returned, so the callback holds the operation
        // through self instead of a bare this.
        auto self = shared_self();
        auto fail = [self] { self->finish(std::nullopt, CVTError(gmail_error::history_404)); };
        // With a folder to resync, finish waits for the store, so whoever reacts to history_404
        // finds the id already cleared unless the store failed or the folder is gone.
        return resync_folder ? forget_history_id(*resync_folder, fail) : fail();
    }
    // An empty reply is no page either.
    if (!error && !response) error = unread_reply_error();
    finish(std::move(response), std::move(error));
}

void CVTCollectHistoryMessagesOperation::execute() {
    if (!page) throw CVTError(data_error::missing_history);
    HistoryIdList newest;
    bool changed = false;
    std::uint64_t largest = 0;
    // The largest id is taken over all records, also those without changes, and does not depend on
    // their order. Records 101 with an added label and 105 with nothing give {105}; if neither
    // held a change, the list would be empty.
    for (const auto& record : page->history) {
        changed = changed || has_changes(record);
        largest = std::max(largest, record.id.value);
    }
    if (changed) newest.push_back(largest);
    finish_result(std::move(newest));
}

void CVTListSyncHistoryMessagesOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    auto request = make_op<CVTListSyncHistoryGmailOperation>();
    request->account_shadow = folder_shadow->account_shadow;
    request->label_id = folder_shadow->gmail_label_id;
    request->resync_folder = folder_shadow->folder;
    // A folder that never had an id has nothing to list from.
    if (folder_shadow->gmail_history_id > 0) request->history_id = folder_shadow->gmail_history_id;
    request->page_token = page_token;
    request->gmail_max_results = max_gmail_fetch_results;
    auto collect = make_op<CVTCollectHistoryMessagesOperation>();
    // Has to be set up before the steps run: without a page the collector throws missing_history.
    feed(request, collect, &CVTCollectHistoryMessagesOperation::page);

    // The collector comes last, so its id list is the result of this operation, not the page
    // itself.
    run_steps(*this, ChildrenRules::one_level(), last_result{}, request, collect);
}

CVTListSyncHistoryRollerOperation::Page CVTListSyncHistoryRollerOperation::make_operation(
    const std::optional<std::string>& page_token) {
    // Each page gets a new operation on the same folder shadow, which supplies the start id; only
    // the token differs between pages.
    auto page = make_op<CVTListSyncHistoryMessagesOperation>();
    page->folder_shadow = folder_shadow;
    page->page_token = page_token;
    page->max_gmail_fetch_results = static_cast<long long>(max_gmail_fetch_results);
    return page;
}

}  // namespace vantor
