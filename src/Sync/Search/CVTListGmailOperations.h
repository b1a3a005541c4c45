#pragma once
#include <optional>
#include <string>

#include "Platform/Google/Resources/GmailPages.h"
#include "Content/Parsing/CVTSearchInfo.h"
#include "Platform/ObjectStore/Value.h"
#include "Sync/Support/CVTListPageGmailOperation.h"

namespace vantor {

// The fields both list requests share: the bounds, the label and the search of the page.
struct CVTListGmailFields {
    std::optional<os::Date> olderThanDate;
    std::optional<os::Date> newerThanDate;
    std::optional<std::string> label_id;
    std::optional<CVTSearchInfo> search_info;
};

// users.threads.list of one page (page_token, gmail_max_results); the result is the page (threads,
// nextPageToken). cache_query keeps the q text that was sent.
class CVTListThreadsGmailOperation : public CVTListPageGmailOperation<gmail::ThreadPage>,
                                     public CVTListGmailFields {
public:
    std::optional<std::string> cache_query;

    GoogleQuery build_query() override;
};

// users.messages.list of one page; the result is the page (messages, nextPageToken).
class CVTListMessagesGmailOperation : public CVTListPageGmailOperation<gmail::MessagePage>,
                                      public CVTListGmailFields {
public:
    GoogleQuery build_query() override;
};

}  // namespace vantor
