#pragma once
#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>

#include <nlohmann/json.hpp>

#include "CVTServiceFetcherGmailOperation.h"
#include "GoogleQuery.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Google/BatchResult.h"
#include "Platform/Google/GoogleTicket.h"
#include "Platform/Google/Resources/ResourceReader.h"

namespace vantor {

// What the reply of a query gave: nothing (an empty reply), the reply's JSON document, its body text (for a
// value with a text reader of its own) or, for a batch, its BatchResult.
using QueryReply = std::variant<std::monostate, nlohmann::json, std::string, BatchResult>;

// A value a query can finish with: a batch's result, the JSON document itself (where a caller works on the
// document), or a Gmail value read from the document.
template <class T>
concept QueryResponse = std::same_as<T, BatchResult> || std::same_as<T, nlohmann::json> ||
                        requires(const nlohmann::json& json) {
                            { T::from_json(json) } -> std::same_as<gmail::Parsed<T>>;
                        };

// Whether the value has a reader of its body text that is faster than the document (messages, threads).
template <class T>
inline constexpr bool reads_text_v = requires(std::string_view text) {
    { T::from_text(text) } -> std::same_as<gmail::Parsed<T>>;
};

// The reply read as a T; a reply of another kind does not read.
template <QueryResponse T>
gmail::Parsed<T> read_query_reply(QueryReply&& reply) {
    if constexpr (std::same_as<T, BatchResult> || std::same_as<T, nlohmann::json>) {
        if (auto* value = std::get_if<T>(&reply)) return std::move(*value);
    } else {
        if constexpr (reads_text_v<T>) {
            if (auto* text = std::get_if<std::string>(&reply)) return T::from_text(*text);
        }
        if (auto* json = std::get_if<nlohmann::json>(&reply)) return T::from_json(*json);
    }
    return std::unexpected(gmail::ResourceError{"the reply is of another kind"});
}

// One REST query (a single call or a batch) on the account's service, up to its reply. The typed face below
// reads the reply as its response type.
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

    // Whether the reply of a single call that is not paged comes as its body text rather than as JSON. An empty
    // body is still no reply.
    virtual bool reads_response_text() const { return false; }
    // The query to send; throws. The base has none: missing_query of gmail_error. Throwing skip_execute_query
    // of gmail_error finishes the operation with no result and no error, and sends nothing.
    virtual GoogleQuery build_query();

    void run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) override;
    void cancel() override;

protected:
    // The reply (nothing when it failed) and the failure; the typed face finishes with them.
    virtual void take_reply(QueryReply reply, std::optional<CVTError> error) = 0;

private:
    GoogleTicketSlot ticket_;
    mutable std::mutex error_mutex_;
    std::optional<GoogleError> google_error_;
};

// The query whose response is a T: the reply is read as a T before the operation finishes with it, and a reply
// that does not read as one fails it (unread_reply_error, logged with what the reader found). An empty reply
// finishes with no result and no error.
template <QueryResponse T>
class CVTQueryServiceConnGmailOperation : public TypedResult<T, CVTQueryServiceConnGmailOperationBase> {
public:
    // The response and the error; the base finishes with them. Overrides look at either first.
    virtual void finish_with_response(std::optional<T> response, std::optional<CVTError> error) {
        this->finish(std::move(response), std::move(error));
    }
    bool reads_response_text() const override { return reads_text_v<T>; }

protected:
    // The error of a reply that does not read as a T.
    virtual CVTError unread_reply_error() const { return CVTError(gmail_error::missing_response); }

    void take_reply(QueryReply reply, std::optional<CVTError> error) override {
        if (error || std::holds_alternative<std::monostate>(reply)) {
            return finish_with_response(std::nullopt, std::move(error));
        }
        auto value = read_query_reply<T>(std::move(reply));
        if (!value) {
            log_error(this->type_name() + " reply not read: " + value.error().message);
            return finish_with_response(std::nullopt, unread_reply_error());
        }
        finish_with_response(std::move(*value), std::nullopt);
    }
};

// Whether the call is one of the three list calls whose paging the operation sets.
bool is_paged_list_query(const GoogleRequest& request);

}  // namespace vantor
