#pragma once
// Fetching listed threads whole (users.threads.get, format "full") in batches and storing their messages.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Core/Operations/CVTDataOperation.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Sync/Requests/CVTSearchInfo.h"
#include "Sync/Messages/GmailMessageLists.h"

namespace vantor {

class CVTThread;

using GmailThreads = std::vector<gmail::Thread>;

// The threads (its own, else those of the listing the step before fed in) in chunks of chunk_size, one
// bunch after another. Result: the records of every bunch in bunch order; an empty list when nothing was
// listed.
class CVTDownloadThreadsOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    long long chunk_size = 10;
    std::shared_ptr<const CVTSearchInfo> search_info;
    std::optional<GmailThreads> gmail_threads;
    std::optional<gmail::ThreadPage> listing;  // a users.threads.list page

    void execute() override;
};

// One chunk: fetch, gather the messages, split stored from new, parse. Result: the parse's records.
class CVTDownloadThreadsBunchOperation : public CVTOperation<CVTMessageList> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<GmailThreads> gmail_threads;
    std::shared_ptr<const CVTSearchInfo> search_info;

    void execute() override;
};

// users.threads.get of every id, as one batch.
class CVTGetThreadsGmailOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<std::vector<std::string>> thread_ids;
    std::string format = "full";

    GoogleQuery build_query() override;
};

// The messages of the threads the batch before fetched; failed threads are only logged.
class CVTGatherThreadsBunchOperation : public CVTOperation<GmailMessages> {
public:
    std::shared_ptr<const CVTSearchInfo> search_info;  // carried, not read
    std::optional<BatchResult> batch;

    void execute() override;
};

// Deletes for good the messages of a thread (locally deleted drafts aside).
class CVTDeleteThreadDataOperation : public CVTDataOperation<bool> {
public:
    std::shared_ptr<CVTThread> thread;

    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
