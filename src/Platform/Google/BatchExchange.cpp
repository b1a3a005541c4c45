/*
 * Carries a list of calls through rounds of multipart requests until each has succeeded or failed,
 * or the batch is cancelled, then hands one outcome to the handler. start checks the input and
 * opens the calls. A round cuts the open calls into requests that go one after another through
 * token, quota lease, sending and reply, and end_round then completes, refreshes the token or
 * pauses before another round. open_ drives this: settling a call removes it, and what remains is
 * sent again. The asynchronous steps hold the object through shared_from_this, so a shared_ptr
 * must own it before start runs.
 */
#include "BatchExchange.h"

#include <algorithm>
#include <set>
#include <strings.h>

#include "BatchCodec.h"
#include "Platform/Foundation/Log.h"
#include "ExchangeSupport.h"
#include "GmailQuota.h"
#include "Platform/Foundation/ThreadPool.h"

namespace vantor {

namespace {
// The call's index in calls_ follows this, so a part is matched by its id and not by its place in
// the reply.
const std::string kContentIdPrefix = "item-";

// Reads the index back from an id: "item-12" gives 12, while "item-", "item-1x" and "call-1" give
// none. The limit of nine digits keeps stoul within range, so an overlong id is dropped instead of
// throwing.
std::optional<std::size_t> index_of_content_id(const std::string& content_id) {
    if (!content_id.starts_with(kContentIdPrefix)) return std::nullopt;
    std::string digits = content_id.substr(kContentIdPrefix.size());
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return std::nullopt;
    return static_cast<std::size_t>(std::stoul(digits));
}

GoogleError unreadable_reply() { return GoogleError(CVTError(gmail_error::missing_batch_result)); }

GoogleError missing_part() {
    return GoogleError(CVTError::platform(batch_error_domain, batch_missing_part_code, "no answer to the call in the batch reply"));
}
}  // namespace

BatchExchange::BatchExchange(std::shared_ptr<GoogleRestClient> client, std::vector<GoogleRequest> calls,
                             std::vector<std::string> request_ids, GoogleRestClient::BatchHandler handler,
                             std::shared_ptr<GoogleTicket> ticket, bool retry)
    : client_(std::move(client)),
      calls_(std::move(calls)),
      ids_(std::move(request_ids)),
      handler_(std::move(handler)),
      ticket_(std::move(ticket)),
      retry_(retry) {}

// Must run once: it appends to targets_ and units_ in step with calls_, and both are later read by
// call index.
void BatchExchange::start() {
    if (calls_.empty()) return finish(BatchResult{});
    if (client_->batch_url_.empty() || !exchange::is_clean_target(client_->batch_url_)) {
        return finish(std::unexpected(GoogleError(CVTError(gmail_error::invalid_url))));
    }
    // Default ids count from one while part ids use the index from zero: the third call reports as
    // "3" and travels as "item-2".
    if (ids_.empty()) {
        for (std::size_t i = 0; i < calls_.size(); ++i) ids_.push_back(std::to_string(i + 1));
    }
    // The results are maps keyed by these ids, so a duplicate would let one call's outcome
    // overwrite another's: "a" and "a" make a set of one against two ids and are refused.
    if (ids_.size() != calls_.size() || std::set<std::string>(ids_.begin(), ids_.end()).size() != ids_.size()) {
        return finish(std::unexpected(GoogleError(CVTError(operation_error::invalid_parameter))));
    }
    for (const auto& call : calls_) {
        std::string url = call.url(client_->base_url_);
        auto parts = split_url(url);
        // Each call becomes a request line inside the body: nothing in it may break the line.
        if (!parts || !exchange::is_clean_target(url)) {
            return finish(std::unexpected(GoogleError(CVTError(gmail_error::invalid_url))));
        }
        targets_.push_back(parts->target);
        units_.push_back(gmail_quota::units(call));
    }
    for (std::size_t i = 0; i < calls_.size(); ++i) open_.emplace(i, Open{});
    begin_round();
}

// open_ is an ordered map, so the calls go out by ascending index. The list is a copy because
// settling calls during the round erases from open_.
void BatchExchange::begin_round() {
    round_calls_.clear();
    for (const auto& entry : open_) round_calls_.push_back(entry.first);
    round_position_ = 0;
    needs_refresh_ = false;
    next_request();
}

// Sends the next slice of the round, or ends the round when none is left. on_reply comes back here
// after a reply is settled, which keeps one request in flight at a time.
void BatchExchange::next_request() {
    if (ticket_->is_cancelled()) return finish(std::unexpected(GoogleError::cancelled()));
    if (round_position_ >= round_calls_.size()) return end_round();
    // The server charges every call of a request as it runs them: a request worth more than the quota would
    // be refused in part, so it is cut at the quota (one call at least).
    std::vector<std::size_t> calls;
    int units = 0;
    int capacity = client_->pacer_->capacity();
    while (round_position_ < round_calls_.size() && calls.size() < max_batch_calls) {
        std::size_t index = round_calls_[round_position_];
        // The first call is taken whatever it costs, so the position moves on. With a capacity of
        // 50 and three calls of 20 units, two go now (40) and the third, which would make 60,
        // waits for the next request.
        if (!calls.empty() && units + units_[index] > capacity) break;
        calls.push_back(index);
        units += units_[index];
        ++round_position_;
    }
    // The token comes before the lease, so no quota is held while a token is being fetched.
    client_->authorizer_->access_token(
        [self = shared_from_this(), calls = std::move(calls), units](std::expected<std::string, GoogleError> token) mutable {
            if (!token) return self->finish(std::unexpected(token.error()));
            self->client_->pacer_->acquire(
                units, [self, calls = std::move(calls), token = *token](std::shared_ptr<QuotaPacer::Lease> lease) mutable {
                    self->send_request(std::move(calls), token, std::move(lease));
                });
        });
}

void BatchExchange::send_request(std::vector<std::size_t> calls, const std::string& token,
                                 std::shared_ptr<QuotaPacer::Lease> lease) {
    if (ticket_->is_cancelled()) return finish(std::unexpected(GoogleError::cancelled()));
    last_token_ = token;
    std::vector<BatchCallPart> parts;
    parts.reserve(calls.size());
    for (std::size_t index : calls) {
        const auto& call = calls_[index];
        parts.push_back({kContentIdPrefix + std::to_string(index), call.method, targets_[index], call.body_bytes(),
                         call.body_type()});
    }
    BatchPayload payload = write_batch(parts, random_batch_boundary());
    // A request holding a call that must not run twice must not be sent twice either.
    bool repeatable = std::all_of(calls.begin(), calls.end(), [&](std::size_t index) { return calls_[index].is_idempotent(); });
    UrlRequest request = exchange::authorised_request(client_->batch_url_, "POST", token, std::move(payload.body),
                                                      payload.content_type, UrlRequest::default_timeout_seconds,
                                                      repeatable);
    auto task = UrlSession::shared().data_task(
        std::move(request),
        [self = shared_from_this(), calls, token, lease](std::optional<UrlBody> body, std::optional<UrlResponse> response,
                                                         std::optional<UrlSessionError> failure) mutable {
            // The quota is given back before the reply is handled, since handling it may start the
            // next request, which needs a lease of its own.
            if (lease) lease->release();
            self->on_reply(std::move(calls), token, std::move(body), std::move(response), std::move(failure));
        });
    if (!ticket_->attach(task)) {
        task->cancel();
        if (lease) lease->release();
        return;
    }
    task->resume();
}

// Settles or keeps open the calls of the request, then moves on; only cancellation ends the whole
// batch here. Errors set here are marked as the request's, which complete uses to tell a failed
// batch from failed calls.
void BatchExchange::on_reply(std::vector<std::size_t> calls, const std::string&, std::optional<UrlBody> body,
                             std::optional<UrlResponse> response, std::optional<UrlSessionError> failure) {
    if (failure) {
        if (failure->is_cancelled()) return finish(std::unexpected(GoogleError::cancelled()));
        request_failed(calls, GoogleError::from_transport(*failure));
        return next_request();
    }
    long status = response ? response->status : 0;
    HttpHeaders headers = response ? response->headers : HttpHeaders{};
    if (exchange::is_success(status)) {
        settle_parts(calls, status, headers, body.value_or(""));
        return next_request();
    }
    GoogleError error = GoogleError::from_http(status, headers, body.value_or(""));
    // refreshed_ changes only in end_round, so several requests refused with 401 in one round
    // share a single refresh. Their calls stay open whether repeatable or not. A 401 after the
    // refresh is handled like other statuses.
    if (status == 401 && !refreshed_) {
        needs_refresh_ = true;
        for (std::size_t index : calls) keep_open(index, error, true);
    } else if (error.is_retryable_status()) {
        // A rate limit refused the whole request before any call ran; after a server error some may have run,
        // so only those that can be repeated go again.
        for (std::size_t index : calls) {
            if (exchange::worth_retrying(calls_[index], error)) keep_open(index, error, true);
            else fail(index, error, true);
        }
    } else {
        for (std::size_t index : calls) fail(index, error, true);
    }
    next_request();
}

void BatchExchange::request_failed(const std::vector<std::size_t>& calls, GoogleError error) {
    // Without a readable answer some calls may have been carried out: only those that can be repeated are.
    for (std::size_t index : calls) {
        if (calls_[index].is_idempotent()) keep_open(index, error, true);
        else fail(index, error, true);
    }
}

// Matches parts to calls by Content-ID, then deals with calls that got no part. Errors here count
// as the call's own, except when the reply cannot be read and the whole request is taken as
// failed.
void BatchExchange::settle_parts(const std::vector<std::size_t>& calls, long, const HttpHeaders& headers,
                                 const std::string& body) {
    std::string content_type;
    for (const auto& [name, value] : headers) {
        if (name.size() == 12 && strncasecmp(name.c_str(), "Content-Type", 12) == 0) content_type = value;
    }
    auto replies = read_batch(content_type, body);
    if (!replies) {
        log_warn("google_batch unreadable reply: " + replies.error());
        request_failed(calls, unreadable_reply());
        return;
    }
    std::set<std::size_t> expected(calls.begin(), calls.end());
    std::set<std::size_t> answered;
    for (auto& reply : *replies) {
        auto index = index_of_content_id(reply.content_id);
        // Skips ids that cannot be read, belong to another request or were already answered: of
        // two parts for "item-3" the first counts.
        if (!index || !expected.contains(*index) || !answered.insert(*index).second) continue;
        if (exchange::is_success(reply.status)) {
            succeed(*index, BatchReply(std::move(reply.body)));
            continue;
        }
        GoogleError error = GoogleError::from_http(reply.status, reply.headers, reply.body);
        if (reply.status == 401 && !refreshed_) {
            needs_refresh_ = true;
            keep_open(*index, std::move(error), false);
        } else if (exchange::worth_retrying(calls_[*index], error)) {
            keep_open(*index, std::move(error), false);
        } else {
            fail(*index, std::move(error), false);
        }
    }
    // A call the reply left out is not known to have run.
    for (std::size_t index : calls) {
        if (answered.contains(index)) continue;
        if (calls_[index].is_idempotent()) keep_open(index, missing_part(), false);
        else fail(index, missing_part(), false);
    }
}

// Decides what follows a round: completion, a token refresh, a pause before another round, or
// giving up. The refresh leads to a new round without a pause and does not count in tries_.
void BatchExchange::end_round() {
    if (open_.empty()) return complete();
    if (needs_refresh_ && !refreshed_) {
        refreshed_ = true;
        client_->authorizer_->refresh_rejected(last_token_, [self = shared_from_this()](std::expected<std::string, GoogleError> token) {
            if (!token) {
                // fail erases from open_, so the loop walks a copy.
                auto open = self->open_;
                for (const auto& entry : open) self->fail(entry.first, token.error(), true);
                return self->complete();
            }
            self->begin_round();
        });
        return;
    }
    std::optional<double> retry_after;
    // The longest wait asked for wins, since the next round takes up all open calls: 3 and 10
    // seconds give 10.
    for (const auto& [index, open] : open_) {
        if (open.last_error && open.last_error->retry_after_seconds) {
            retry_after = std::max(retry_after.value_or(0.0), *open.last_error->retry_after_seconds);
        }
    }
    // The first argument is the number of the coming try: before the first pause tries_ is 0, so
    // this asks about try 2. No delay means giving up.
    auto delay = retry_ && client_->retry_enabled() ? client_->retry_.delay_before(tries_ + 2, retry_after) : std::nullopt;
    if (!delay) {
        auto open = open_;
        for (const auto& [index, entry] : open) {
            fail(index, entry.last_error.value_or(unreadable_reply()), entry.whole_request_failure);
        }
        return complete();
    }
    ++tries_;
    log_info("google_retry batch " + std::to_string(open_.size()) + " calls try " + std::to_string(tries_ + 1) + " in " +
             std::to_string(delay->count()) + "s");
    auto self = shared_from_this();
    bool scheduled = ticket_->schedule(
        *delay, [self] { dispatch_global([self] { self->begin_round(); }); },
        [self] { self->finish(std::unexpected(GoogleError::cancelled())); });
    if (!scheduled) finish(std::unexpected(GoogleError::cancelled()));
}

void BatchExchange::complete() {
    // Nothing came back from any call: the batch as a whole failed.
    if (result_.successes.empty() && !result_.failures.empty() && whole_failures_.size() == calls_.size()) {
        return finish(std::unexpected(result_.failures.at(ids_[*whole_failures_.begin()])));
    }
    if (!result_.failures.empty()) {
        log_warn("google_batch " + std::to_string(result_.failures.size()) + " of " + std::to_string(calls_.size()) +
                 " calls failed");
    }
    finish(std::move(result_));
}

void BatchExchange::succeed(std::size_t index, BatchReply value) {
    result_.successes.insert_or_assign(ids_[index], std::move(value));
    open_.erase(index);
}

void BatchExchange::fail(std::size_t index, GoogleError error, bool whole_request) {
    result_.failures.insert_or_assign(ids_[index], std::move(error));
    if (whole_request) whole_failures_.insert(index);
    open_.erase(index);
}

// A newer error replaces the old one together with its flag, so a call refused with its whole
// request in one round and on its own in the next counts as its own failure.
void BatchExchange::keep_open(std::size_t index, GoogleError error, bool whole_request) {
    auto& open = open_[index];
    open.last_error = std::move(error);
    open.whole_request_failure = whole_request;
}

// Outcomes after the first are dropped, but finishing does not stop a running step, so a caller
// with work left must return right after it.
void BatchExchange::finish(std::expected<BatchResult, GoogleError> outcome) {
    exchange::deliver_once(finished_, ticket_, handler_, std::move(outcome));
}

}  // namespace vantor
