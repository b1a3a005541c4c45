#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Platform/ObjectStore/Value.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Requests/CVTSearchInfo.h"
#include "Sync/Messages/GmailMessageLists.h"
#include "Sync/Support/CVTListRollerOperation.h"

namespace vantor {

// One result page: list a page of threads (or, on the message path, of messages) and store what it lists.
// A search's page uses the search's page size and chunks of 100 and leaves the folder's history id alone;
// a page without search ends by raising it. Result: the records of the thread download (none on the
// message path, whose messages are stored all the same).
class CVTListThreadsMessagesOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<os::Date> olderThanDate;
    std::optional<std::string> label_id;
    long long chunk_size = 20;
    long long max_gmail_fetch_results = 10;
    std::optional<std::string> page_token;
    bool list_thread = true;
    std::shared_ptr<const CVTSearchInfo> search_info;

    void execute() override;
};

// The search roller: result pages one after another, gathering the records every page stored. Only a thread
// listing carries the walk on: a page on the message path ends it.
class CVTListThreadsMessagesRollerOperation : public CVTListRollerOperation<std::shared_ptr<CVTMessage>, gmail::ThreadPage> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<os::Date> olderThanDate;
    bool load_more = false;
    std::optional<std::string> label_id;
    std::shared_ptr<const CVTSearchInfo> search_info;
    bool list_thread = true;

    Page make_operation(const std::optional<std::string>& page_token) override;
    bool reached_max() override;
};

}  // namespace vantor
