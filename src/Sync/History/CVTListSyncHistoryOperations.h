#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Google/Resources/GmailPages.h"
#include "Sync/Support/CVTListPageGmailOperation.h"
#include "Sync/Support/CVTListRollerOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"

namespace vantor {

using HistoryIdList = std::vector<std::uint64_t>;

// One page of users.history.list for a label (none for All Mail) from a start id, the four change types
// asked for. Its result is the page as a gmail::HistoryPage. A 404 (the start id is older than Gmail keeps)
// finishes with history_404 of gmail_error, after clearing the history id of `resync_folder`: only a full
// synchronisation can give that folder a new one, and no later listing repeats the request.
class CVTListSyncHistoryGmailOperation : public CVTListPageGmailOperation<gmail::HistoryPage> {
public:
    std::optional<std::string> label_id;
    std::optional<std::uint64_t> history_id;
    std::optional<os::ObjectID> resync_folder;

    GoogleQuery build_query() override;
    void finish_with_response(std::optional<gmail::HistoryPage> response, std::optional<CVTError> error) override;

protected:
    CVTError unread_reply_error() const override { return CVTError(data_error::missing_history); }
};

// The newest change id of the page fed in, as a one-element list; an empty list when the page changed nothing.
class CVTCollectHistoryMessagesOperation : public CVTOperation<HistoryIdList> {
public:
    std::optional<gmail::HistoryRecord> history;  // carried, not read
    std::optional<gmail::HistoryPage> page;

    void execute() override;
};

// One page of a folder's history listing: the request, then the collector. A folder without history id has
// nothing to list from (missing_historyid of data_error, nothing sent).
class CVTListSyncHistoryMessagesOperation : public CVTOperation<HistoryIdList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<std::string> page_token;
    long long chunk_size = 10;   // not read
    long long max_results = 40;  // not read
    long long max_gmail_fetch_results = 10;

    void execute() override;
};

// A folder's history listing page by page: one newest change id per page that held changes. A failed page
// (history_404 among them) ends the listing with its error. A page counts its records towards the limit.
class CVTListSyncHistoryRollerOperation : public CVTListRollerOperation<std::uint64_t, gmail::HistoryPage> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;

    Page make_operation(const std::optional<std::string>& page_token) override;
};

}  // namespace vantor
