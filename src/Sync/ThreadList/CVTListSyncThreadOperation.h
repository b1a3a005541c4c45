#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Support/CVTListRollerOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadAddMessagesOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// Brings one folder's threads in line with Gmail, page by page, newest first: a first synchronisation reads
// one page of 50, a refresh pages of 100 until 200 threads and then while the pages reach back to one day
// before the newest stored message, load more 50 threads older than the oldest stored message. With
// reuse_unchanged_threads (the default) a listed thread whose history id equals the one recorded when it
// was last stored is not fetched again: the page compares its stored copy instead.
class CVTListSyncThreadOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool load_more = false;
    bool resync = false;
    bool reuse_unchanged_threads = true;
    // The threads the folder showed before a resync cleared it: the resync reads back at least as many.
    std::optional<std::int64_t> shown_before_resync;

    void execute() override;
};

class CVTListSyncThreadRollerOperation : public CVTListRollerOperation<std::shared_ptr<CVTMessage>>,
                                         public CVTListSyncThreadRollerOperationProtocol {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool load_more = false;
    bool resync = false;
    bool reuse_unchanged_threads = true;

    Page make_operation(const std::optional<std::string>& page_token) override;
    std::optional<std::string> next_page_token(const std::optional<std::any>& child_result) override;
    std::optional<std::uint64_t> result_count(const std::optional<std::any>& child_result) override;
    bool reached_max() override;

    std::optional<os::Date> last_seen_date() const override;
    void set_last_seen_date(std::optional<os::Date> date) override;

private:
    mutable std::mutex date_mutex_;
    std::optional<os::Date> last_seen_date_;
};

// One page: listing, the choice of threads to fetch, their batch, the store step and the result step.
class CVTListSyncThreadBunchOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool load_more = false;
    bool resync = false;
    bool reuse_unchanged_threads = true;
    std::uint64_t chunk_size = 10;
    std::uint64_t max_gmail_fetch_results = 10;
    std::optional<std::string> page_token;
    std::uint64_t round = 0;
    std::weak_ptr<CVTListSyncThreadRollerOperationProtocol> sync_roller_delegatex;

    void execute() override;
};

// The listed threads split into those to fetch and those whose stored copy stands for them.
struct CVTListSyncThreadSelection {
    std::vector<std::string> thread_ids;                  // to fetch, in listing order
    std::vector<gmail::Thread> unchanged_threads;         // read from the store
    std::vector<std::string> listing_order;               // every listed thread id
};

// Reads the stored copies of the listed threads whose history id has not moved since they were stored.
class CVTListSyncThreadUnchangedDataOperation : public CVTDataOperation<CVTListSyncThreadSelection> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<nlohmann::json> listing;  // fed by the listing
    bool reuse_unchanged_threads = true;

    CVTListSyncThreadSelection run(os::Transaction& transaction) override;
};

// users.threads.get of each thread in one batch request.
class CVTListSyncThreadBatchOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<std::vector<std::string>> thread_ids;
    std::string format = "full";
    // What the step before fed in: a thread list, a selection or a listing response.
    std::optional<std::variant<std::vector<gmail::Thread>, CVTListSyncThreadSelection, nlohmann::json>> listed;

    // The ids: given, else those of what was fed in.
    std::optional<std::vector<std::string>> resolve_thread_ids();
    bool should_execute() override;
    GoogleQuery build_query() override;
};

// The page's store step: compares the page with the store.
class CVTListSyncThreadDataOperation : public CVTDataOperation<CVTListSyncThreadResultInfo> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<std::vector<gmail::Thread>> gmail_threads;
    bool load_more = false;
    bool resync = false;
    std::uint64_t round = 0;
    std::weak_ptr<CVTListSyncThreadRollerOperationProtocol> sync_roller_delegatex;
    bool reuse_unchanged_threads = false;
    // Set by the page: the listing response and the threads read from the store.
    std::optional<nlohmann::json> listing;
    std::optional<CVTListSyncThreadSelection> selection;
    std::optional<BatchResult> batch;

    CVTListSyncThreadResultInfo run(os::Transaction& transaction) override;
    virtual CVTListSyncThreadResultInfo list_sync_threads(const std::shared_ptr<CVTAccount>& account,
                                                          const std::shared_ptr<CVTFolder>& folder,
                                                          const std::vector<gmail::Thread>& threads,
                                                          os::Transaction& transaction);
};

// Downloads the page's new messages, then re-checks the threads that lost a message from the folder.
class CVTListSyncThreadResultOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<CVTListSyncThreadResultInfo> list_sync_info;

    void execute() override;
};

// Records the history ids of the threads whose new messages are now all stored.
class CVTListSyncThreadRecordHistoryDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::map<std::string, CVTListSyncThreadResultInfo::AwaitingThread> threads;

    bool run(os::Transaction& transaction) override;
};

class CVTListSyncThreadRemoveCheckOperation : public CVTOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::vector<std::string> to_check_thread_ids;

    void execute() override;
};

class CVTListSyncThreadRemoveCheckDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<std::vector<gmail::Thread>> gmail_threads;
    std::optional<BatchResult> batch;  // else fed by the batch step
    std::weak_ptr<CVTListSyncThreadRollerOperationProtocol> sync_roller_delegatex;

    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
