/*
 * Sends one query, a single call or a batch, and passes its outcome to take_reply, except after
 * its own cancel. run_with_fetcher takes the prepared query or asks build_query, sets the paging,
 * starts the send and puts the ticket in ticket_, which cancel() also uses. The reply handlers own
 * a shared pointer to the operation, so it outlives the request. A failure is stored under
 * error_mutex_ before take_reply runs, so google_error() already has it when the typed face
 * finishes.
 */
#include "CVTQueryServiceConnGmailOperation.h"

namespace vantor {

bool is_paged_list_query(const GoogleRequest& request) { return request.pageable; }

std::shared_ptr<GoogleTicket> CVTQueryServiceConnGmailOperationBase::ticket() const { return ticket_.ticket(); }

std::optional<GoogleError> CVTQueryServiceConnGmailOperationBase::google_error() const {
    std::lock_guard lock(error_mutex_);
    return google_error_;
}

GoogleQuery CVTQueryServiceConnGmailOperationBase::build_query() { throw CVTError(gmail_error::missing_query); }

void CVTQueryServiceConnGmailOperationBase::run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) {
    GoogleQuery to_send;
    // The prepared query is copied, because the parts of to_send are moved out below while query
    // stays as the caller set it.
    if (query) {
        to_send = *query;
    } else {
        try {
            to_send = build_query();
        } catch (const CVTError& error) {
            if (error.is(gmail_error::skip_execute_query)) return finish();
            throw;
        }
    }
    if (auto* single = std::get_if<GoogleRequest>(&to_send); single && is_paged_list_query(*single)) {
        set_page(*single, page_token, gmail_max_results);
    }
    start_date = std::chrono::system_clock::now();

    auto self = std::static_pointer_cast<CVTQueryServiceConnGmailOperationBase>(shared_self());
    GoogleRestClient::CallOptions options{.retry = retryEnabled};
    auto fail = [self](const GoogleError& error) {
        {
            std::lock_guard lock(self->error_mutex_);
            self->google_error_ = error;
        }
        // Our own cancel finishes the operation (the reply can come before the operation is marked cancelled).
        if (error.is_cancelled() && (self->is_cancelled() || self->ticket_.cancel_requested())) return;
        self->take_reply({}, error.error);
    };
    std::shared_ptr<GoogleTicket> sent;
    if (auto* batch = std::get_if<BatchQuery>(&to_send)) {
        // Summed before the calls are moved away: bodies of 300 and 200 bytes give 500, and the
        // progress block is then told 500 of 500.
        long long expected = 0;
        for (const auto& call : batch->calls) expected += static_cast<long long>(call.body_bytes().size());
        sent = fetcher->service->execute_batch(
            std::move(batch->calls),
            [self, fail, expected](std::expected<BatchResult, GoogleError> reply) {
                if (!reply) return fail(reply.error());
                if (self->upload_progress_block) self->upload_progress_block(self->ticket(), expected, expected);
                self->take_reply(std::move(*reply), std::nullopt);
            },
            std::move(batch->request_ids), options);
    } else {
        auto& single = std::get<GoogleRequest>(to_send);
        long long expected = static_cast<long long>(single.body_bytes().size());
        bool paged = should_fetch_next_page && single.pageable;
        // Joined pages are read as JSON, so paging overrides reads_response_text: a type with a
        // text reader gets a string when unpaged, and a document for from_json when paged.
        options.read_json = paged || !reads_response_text();
        auto handler = [self, fail, expected, text = !options.read_json](std::expected<GoogleResponse, GoogleError> reply) {
            if (!reply) return fail(reply.error());
            if (self->upload_progress_block) self->upload_progress_block(self->ticket(), expected, expected);
            if (text) {
                if (reply->body.empty()) return self->take_reply({}, std::nullopt);
                return self->take_reply(QueryReply(std::in_place_type<std::string>, std::move(reply->body)), std::nullopt);
            }
            // A null document counts as an empty reply, so the typed face finishes with no result
            // instead of handing null to its reader.
            if (reply->json.is_null()) return self->take_reply({}, std::nullopt);
            self->take_reply(QueryReply(std::in_place_type<nlohmann::json>, std::move(reply->json)), std::nullopt);
        };
        sent = paged ? fetcher->service->execute_all_pages(std::move(single), std::move(handler), options)
                     : fetcher->service->execute(std::move(single), std::move(handler), options);
    }
    ticket_.hold(std::move(sent));  // a cancel that came while the query was being sent stops it
}

void CVTQueryServiceConnGmailOperationBase::cancel() {
    // With ensure_execution set, the ticket is left alone and only the base class hears of the
    // cancel.
    if (!ensure_execution) ticket_.cancel();
    GoogleServiceOperation::cancel();
}

}  // namespace vantor
