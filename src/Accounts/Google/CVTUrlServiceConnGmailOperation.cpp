/*
 * Runs one authorised GET and hands its body or failure to handle_fetch_result. execute either
 * uses the fetcher it was given or lets the base class find the account's services and come back
 * through run_with_fetcher. Both ways meet in run_fetch, which checks the URL before it builds a
 * request, and leaves the ticket in ticket_ for cancel().
 */
#include "CVTUrlServiceConnGmailOperation.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Log.h"
#include "Platform/Google/UrlCoding.h"

namespace vantor {

nlohmann::json json_object_of_body(const std::string& body) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    // Valid JSON of another kind, such as an array, is refused too. handle_fetch_result catches
    // the throw and finishes with it.
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw CVTError::platform(error_domain::json, 0, "the reply is not a JSON object");
    }
    return parsed;
}

CVTError unread_body_error(const CVTBaseOperation& op, const gmail::ResourceError& error) {
    log_error(op.type_name() + " reply not read: " + error.message);
    return CVTError(gmail_error::missing_response);
}

bool is_google_service_url(const std::string& url, const GoogleSettings& settings) {
    auto target = split_url(url);
    if (!target || !is_acceptable_service_url(url)) return false;
    // Only scheme and origin are compared, so another path on a listed host passes.
    // authorization_url is not in the list: a host named only there gets no token.
    for (const auto* host : {&settings.gmail_base_url, &settings.userinfo_url, &settings.calendar_base_url,
                             &settings.token_url, &settings.revocation_url}) {
        auto known = split_url(*host);
        if (known && known->scheme == target->scheme && known->origin == target->origin) return true;
    }
    return false;
}

std::optional<std::string> CVTUrlServiceConnGmailOperationBase::request_url() { return url; }

bool CVTUrlServiceConnGmailOperationBase::accepts_url(const std::string& url) {
    return is_google_service_url(url, GoogleSettings::current());
}

void CVTUrlServiceConnGmailOperationBase::execute() {
    // Needs no account and skips the service cache. What run_fetch throws leaves execute from
    // here, while on the other way run_with_fetcher_catching finishes with it.
    if (fetcher_service) return run_fetch(fetcher_service);
    GoogleServiceOperation::execute();
}

void CVTUrlServiceConnGmailOperationBase::run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) {
    run_fetch(fetcher->fetcher_service);
}

void CVTUrlServiceConnGmailOperationBase::run_fetch(const std::shared_ptr<GoogleRestClient>& fetcher) {
    // Asked for once, so the URL that is checked is the very one that is sent.
    auto target = request_url();
    if (!target || target->empty()) throw CVTError(gmail_error::invalid_url);
    // A URL can come from a reply: the account's token must not travel to a host the settings do not name.
    if (!accepts_url(*target)) throw CVTError(gmail_error::invalid_url);

    GoogleRequest request("GET", *target);
    request.timeout_seconds = fetch_timeout_seconds;
    auto self = std::static_pointer_cast<CVTUrlServiceConnGmailOperationBase>(shared_self());
    auto sent = fetcher->execute(std::move(request), [self](std::expected<GoogleResponse, GoogleError> reply) {
        if (!reply) {
            // cancel() stops the ticket before it tells the base class, so the reply can arrive
            // between the two; cancel_requested covers that gap. A cancellation this operation did
            // not ask for is still reported as a failure.
            if (reply.error().is_cancelled() && (self->is_cancelled() || self->ticket_.cancel_requested())) return;
            return self->handle_fetch_result(std::nullopt, reply.error().error);
        }
        self->handle_fetch_result(std::move(reply->body), std::nullopt);
    });
    ticket_.hold(std::move(sent));
}

void CVTUrlServiceConnGmailOperationBase::cancel() {
    if (!ensure_execution) ticket_.cancel();
    GoogleServiceOperation::cancel();
}

// The url field plays no part here; the address follows the current settings at the time of the
// request.
std::optional<std::string> CVTFetchProfileGmailOperation::request_url() {
    return GoogleSettings::current().gmail_profile_url();
}

std::optional<std::string> CVTFetchUserInfoGmailOperation::request_url() { return GoogleSettings::current().userinfo_url; }

}  // namespace vantor
