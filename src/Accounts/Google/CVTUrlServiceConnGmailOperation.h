#pragma once
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "CVTServiceFetcherGmailOperation.h"
#include "Platform/Google/GoogleRestClient.h"
#include "Platform/Google/Resources/GmailPages.h"

namespace vantor {

// One authorised GET of a URL (60-second time-out) with the account's fetcher, or with a given fetcher when
// there is no account yet (the add-account flow), up to its body. The token goes only to the hosts accepts_url
// allows (the Google hosts of the settings unless a request names its own): any other URL is refused with
// invalid_url of gmail_error.
class CVTUrlServiceConnGmailOperationBase : public GoogleServiceOperation {
public:
    static constexpr double fetch_timeout_seconds = 60;

    std::optional<std::string> url;
    std::shared_ptr<GoogleRestClient> fetcher_service;

    // The URL to GET; the base returns url. May throw.
    virtual std::optional<std::string> request_url();
    // Whether the account's token may go to the URL: the base allows the Google hosts of the settings only.
    virtual bool accepts_url(const std::string& url);
    // The end of the GET: the body, or the failure.
    virtual void handle_fetch_result(std::optional<std::string> body, std::optional<CVTError> error) = 0;

    void execute() override;
    void run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) override;
    // The GET with the given fetcher.
    void run_fetch(const std::shared_ptr<GoogleRestClient>& fetcher);
    void cancel() override;

private:
    GoogleTicketSlot ticket_;
};

// The JSON object of a body; anything else throws an error of error_domain::json.
nlohmann::json json_object_of_body(const std::string& body);
// The error of a JSON object that does not read as the value asked for, logged with what the reader found.
CVTError unread_body_error(const CVTBaseOperation& op, const gmail::ResourceError& error);

// The GET whose result is a T: what parse_response makes of a non-empty body; an empty body finishes with no
// result and no error.
template <class T>
class CVTUrlServiceConnGmailOperation : public TypedResult<T, CVTUrlServiceConnGmailOperationBase> {
public:
    // The result made of the body; may throw. The bytes as they are for text, the body's JSON object read as
    // the value for a Gmail value.
    virtual T parse_response(const std::string& body) {
        if constexpr (std::is_same_v<T, std::string>) {
            return body;
        } else {
            auto value = T::from_json(json_object_of_body(body));
            if (!value) throw unread_body_error(*this, value.error());
            return std::move(*value);
        }
    }

    void handle_fetch_result(std::optional<std::string> body, std::optional<CVTError> error) override {
        if (error) return this->finish(std::nullopt, std::move(error));
        if (!body || body->empty()) return this->finish();
        try {
            this->finish_result(parse_response(*body));
        } catch (...) {
            this->finish(std::nullopt, error_from_exception(std::current_exception()));
        }
    }
};

// Whether a bearer token may go to the URL: its origin is one of the Google hosts of the settings.
bool is_google_service_url(const std::string& url, const GoogleSettings& settings);

// The Gmail profile ("/gmail/v1/users/me/profile") and the OAuth user information ("/oauth2/v1/userinfo").
class CVTFetchProfileGmailOperation : public CVTUrlServiceConnGmailOperation<gmail::Profile> {
public:
    std::optional<std::string> request_url() override;
};

class CVTFetchUserInfoGmailOperation : public CVTUrlServiceConnGmailOperation<gmail::UserInfo> {
public:
    std::optional<std::string> request_url() override;
};

}  // namespace vantor
