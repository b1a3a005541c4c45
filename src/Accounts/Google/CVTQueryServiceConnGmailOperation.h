#pragma once
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CVTServiceFetcherGmailOperation.h"
#include "GoogleQuery.h"
#include "Platform/Google/BatchResult.h"
#include "Platform/Google/GoogleTicket.h"

namespace vantor {

// One REST query (a single call or a batch) on the account's service. The result is the reply's JSON
// (nothing for an empty reply) or, for a batch, its BatchResult, which finishes the operation even when some
// of its calls failed: callers look at its failures.
class CVTQueryServiceConnGmailOperationBase : public GoogleServiceOperation {
public:
    using UploadProgress = std::function<void(const std::shared_ptr<GoogleTicket>& ticket, long long sent, long long expected)>;

    // A prepared query: sent as it is, and build_query is not called.
    std::optional<GoogleQuery> query;
    // maxResults and pageToken of the three list queries.
    long long gmail_max_results = 40;
    std::optional<std::string> page_token;
    bool retryEnabled = true;
    // Follow nextPageToken and join the pages (no caller switches it on).
    bool should_fetch_next_page = false;
    std::optional<std::chrono::system_clock::time_point> start_date;
    // Told once the body has gone (the session reports no progress before that).
    UploadProgress upload_progress_block;

    std::shared_ptr<GoogleTicket> ticket() const;
    // The failure of the query with what its body said (reason, status), when it failed on the server.
    std::optional<GoogleError> google_error() const;

    // The response (nlohmann::json, the body text when reads_response_text, or BatchResult) and error; the base
    // finishes with them.
    virtual void finish_with_response(std::optional<std::any> response, std::optional<CVTError> error);
    // Whether the response of a single call that is not paged comes as its body text (std::string) rather than
    // as JSON, for a reader of its own that is faster than the document. An empty body is still no response.
    virtual bool reads_response_text() const { return false; }
    // The query to send; throws. The base has none: missing_query of gmail_error. Throwing skip_execute_query
    // of gmail_error finishes the operation with no result and no error, and sends nothing.
    virtual GoogleQuery build_query();

    void run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) override;
    void cancel() override;

private:
    GoogleTicketSlot ticket_;
    mutable std::mutex error_mutex_;
    std::optional<GoogleError> google_error_;
};

// The query operation whose response is a T (nlohmann::json for single calls, BatchResult for batches).
template <class T>
class CVTQueryServiceConnGmailOperation : public TypedResult<T, CVTQueryServiceConnGmailOperationBase> {};

// Whether the call is one of the three list calls whose paging the operation sets.
bool is_paged_list_query(const GoogleRequest& request);

}  // namespace vantor
