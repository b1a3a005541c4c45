/*
 * Carries one Google request through a chain of callbacks: attempt gets a token, send waits for
 * quota, send_paced starts the HTTP task and on_reply sorts the answer. The callbacks hold a
 * shared_ptr to the object, so a shared_ptr must own it before attempt is called, and it lives
 * while a step is outstanding. Cancellation is tested again at each stage before the request goes
 * out, because the waits between them can be long. The try count and the refresh flag outlast a
 * single try and bound the repeats.
 */
#include "SingleExchange.h"

#include "Platform/Foundation/Log.h"
#include "ExchangeSupport.h"
#include "GmailQuota.h"
#include "Platform/Foundation/ThreadPool.h"

namespace vantor {

SingleExchange::SingleExchange(std::shared_ptr<GoogleRestClient> client, GoogleRequest request,
                               GoogleRestClient::ResponseHandler handler, std::shared_ptr<GoogleTicket> ticket,
                               GoogleCallOptions options)
    : client_(std::move(client)),
      request_(std::move(request)),
      handler_(std::move(handler)),
      ticket_(std::move(ticket)),
      options_(options) {
    // Built once, so the check in attempt and any later try use the same URL.
    url_ = request_.url(client_->base_url_);
}

void SingleExchange::attempt() {
    if (ticket_->is_cancelled()) return finish(std::unexpected(GoogleError::cancelled()));
    if (!exchange::is_clean_target(url_) || !split_url(url_)) {
        return finish(std::unexpected(GoogleError(CVTError(gmail_error::invalid_url))));
    }
    // Counts passes through attempt. The resend after a token refresh goes straight to send and
    // does not use up a try.
    ++tries_;
    client_->authorizer_->access_token([self = shared_from_this()](std::expected<std::string, GoogleError> token) {
        if (!token) return self->finish(std::unexpected(token.error()));
        self->send(*token);
    });
}

void SingleExchange::send(const std::string& token) {
    if (ticket_->is_cancelled()) return finish(std::unexpected(GoogleError::cancelled()));
    client_->pacer_->acquire(gmail_quota::units(request_), [self = shared_from_this(), token](std::shared_ptr<QuotaPacer::Lease> lease) {
        self->send_paced(token, std::move(lease));
    });
}

void SingleExchange::send_paced(const std::string& token, std::shared_ptr<QuotaPacer::Lease> lease) {
    if (ticket_->is_cancelled()) return finish(std::unexpected(GoogleError::cancelled()));
    auto request = exchange::authorised_request(url_, request_.method, token, request_.body_bytes(),
                                                request_.body_type(), request_.timeout_seconds, request_.is_idempotent());
    auto task = UrlSession::shared().data_task(
        std::move(request), [self = shared_from_this(), token, lease](std::optional<UrlBody> body,
                                                                      std::optional<UrlResponse> response,
                                                                      std::optional<UrlSessionError> failure) {
            // The lease goes back before the reply is handled, so a pause before a retry does not
            // hold quota.
            if (lease) lease->release();
            self->on_reply(token, std::move(body), std::move(response), std::move(failure));
        });
    // Attached before resume, so a request the ticket refuses is not started; its lease is given
    // back here.
    if (!ticket_->attach(task)) {
        task->cancel();
        if (lease) lease->release();
        return;
    }
    task->resume();
}

void SingleExchange::on_reply(const std::string& token, std::optional<UrlBody> body, std::optional<UrlResponse> response,
                              std::optional<UrlSessionError> failure) {
    if (failure) {
        if (failure->is_cancelled()) return finish(std::unexpected(GoogleError::cancelled()));
        GoogleError error = GoogleError::from_transport(*failure);
        // The call may have been carried out before the connection dropped: only what can be repeated is.
        if (request_.is_idempotent()) return retry_or_fail(std::move(error));
        return finish(std::unexpected(std::move(error)));
    }
    // A reply without a response counts as status 0.
    long status = response ? response->status : 0;
    if (exchange::is_success(status)) {
        return finish(exchange::response_from(status, std::move(response->headers), body.value_or(""), options_.read_json));
    }
    GoogleError error = GoogleError::from_http(status, response ? response->headers : HttpHeaders{}, body.value_or(""));
    // The rejected token goes along with the refresh request. A second 401 finds refreshed_ set
    // and falls through to the ordinary retry test, so a token that keeps being refused cannot
    // loop.
    if (status == 401 && !refreshed_) {
        refreshed_ = true;
        client_->authorizer_->refresh_rejected(token, [self = shared_from_this()](std::expected<std::string, GoogleError> fresh) {
            if (!fresh) return self->finish(std::unexpected(fresh.error()));
            self->send(*fresh);
        });
        return;
    }
    if (exchange::worth_retrying(request_, error)) return retry_or_fail(std::move(error));
    finish(std::unexpected(std::move(error)));
}

void SingleExchange::retry_or_fail(GoogleError error) {
    if (!options_.retry || !client_->retry_enabled()) return finish(std::unexpected(std::move(error)));
    // After the first pass tries_ is 1, so this asks for the delay before try 2. No delay means no
    // further try, and the last error is delivered.
    auto delay = client_->retry_.delay_before(tries_ + 1, error.retry_after_seconds);
    if (!delay) return finish(std::unexpected(std::move(error)));
    log_info("google_retry " + request_.method + " " + std::to_string(error.code()) + " try " +
             std::to_string(tries_ + 1) + " in " + std::to_string(delay->count()) + "s");
    auto self = shared_from_this();
    // The first block starts the next try from the global queue; the second reports a cancellation
    // during the pause. A refused schedule is reported as cancelled too.
    bool scheduled = ticket_->schedule(
        *delay, [self] { dispatch_global([self] { self->attempt(); }); },
        [self] { self->finish(std::unexpected(GoogleError::cancelled())); });
    if (!scheduled) finish(std::unexpected(GoogleError::cancelled()));
}

void SingleExchange::finish(std::expected<GoogleResponse, GoogleError> outcome) {
    exchange::deliver_once(finished_, ticket_, handler_, std::move(outcome));
}

}  // namespace vantor
