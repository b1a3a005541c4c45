#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/ObjectStore/Value.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Requests/CVTRefreshConfiguration.h"
#include "Sync/Requests/CVTSearchInfo.h"

namespace vantor {

class CVTMessage;

// One folder's refresh parameters, with the process-wide limits as they were when the refresh began.
class CVTRefreshInfo {
public:
    CVTRefreshInfo(std::shared_ptr<CVTFolderShadow> folder, bool load_more, bool resync,
                   std::shared_ptr<const CVTSearchInfo> search_info)
        : refresh_info_folder(std::move(folder)), load_more(load_more), resync(resync),
          search_info(std::move(search_info)) {}

    std::shared_ptr<CVTFolderShadow> refresh_info_folder;
    bool load_more = false;
    bool resync = false;
    bool new_mail = false;  // asked because mail arrived
    std::optional<os::Date> older_than_date;  // the search pages' upper date bound; nothing sets it yet
    std::shared_ptr<const CVTSearchInfo> search_info;
    unsigned max_history_result = CVTRefreshConfiguration::current().max_history_result;
    unsigned max_history_gmail_fetch_results = CVTRefreshConfiguration::current().max_history_gmail_fetch_results;
    unsigned max_history_id_span_for_reset = CVTRefreshConfiguration::current().max_history_id_span_for_reset;
    unsigned max_list_result = CVTRefreshConfiguration::current().max_list_result;
    unsigned max_list_gmail_fetch_results = CVTRefreshConfiguration::current().max_list_gmail_fetch_results;
    unsigned max_sync_result = CVTRefreshConfiguration::current().max_sync_result;
    unsigned max_sync_gmail_fetch_results = CVTRefreshConfiguration::current().max_sync_gmail_fetch_results;
};

using CVTMessageRecords = std::vector<std::shared_ptr<CVTMessage>>;

// What one folder's refresh did. The counts are the folder's threads and messages in the store before the
// list step and after it; the plan fills them so a caller can say what a refresh stored.
class CVTRefreshFolderInfoResult {
public:
    CVTRefreshFolderInfoResult(std::shared_ptr<CVTFolderShadow> folder, std::shared_ptr<CVTRefreshInfo> info)
        : folder_shadow(std::move(folder)), refresh_info(std::move(info)) {}

    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<CVTMessageRecords> messages;  // the list step's messages, when it gave a flat list
    std::shared_ptr<CVTRefreshInfo> refresh_info;
    std::uint64_t max_history = 0;
    bool skipped = false;  // a duplicate of a refresh still running: nothing was listed
    std::optional<std::int64_t> threads_before, threads_after, messages_before, messages_after;
};

using CVTRefreshFolderInfoResultPtr = std::shared_ptr<CVTRefreshFolderInfoResult>;
using CVTRefreshFolderInfoResults = std::vector<CVTRefreshFolderInfoResultPtr>;

}  // namespace vantor
