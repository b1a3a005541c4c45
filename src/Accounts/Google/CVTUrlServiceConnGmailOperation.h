#pragma once
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "CVTServiceFetcherGmailOperation.h"
#include "Platform/Google/GoogleRestClient.h"

namespace vantor {

// One authorised GET of a URL (60-second time-out) with the account's fetcher, or with a given fetcher when
// there is no account yet (the add-account flow). The result is what parse_response makes of a non-empty
// body; an empty body finishes with no result and no error. The token goes only to the Google hosts of the
// settings: any other URL is refused with invalid_url of gmail_error.
class CVTUrlServiceConnGmailOperationBase : public GoogleServiceOperation {
public:
    static constexpr double fetch_timeout_seconds = 60;

    std::optional<std::string> url;
    std::shared_ptr<GoogleRestClient> fetcher_service;

    // The URL to GET; the base returns url. May throw.
    virtual std::optional<std::string> request_url();
    // The result made of the body; the base keeps the bytes (std::string). May throw.
    virtual std::any parse_response(const std::string& body);
    // The end of the GET.
    virtual void handle_fetch_result(std::optional<std::string> body, std::optional<CVTError> error);

    void execute() override;
    void run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) override;
    // The GET with the given fetcher.
    void run_fetch(const std::shared_ptr<GoogleRestClient>& fetcher);
    void cancel() override;

private:
    GoogleTicketSlot ticket_;
};

template <class T>
class CVTUrlServiceConnGmailOperation : public TypedResult<T, CVTUrlServiceConnGmailOperationBase> {};

// Whether a bearer token may go to the URL: its origin is one of the Google hosts of the settings.
bool is_google_service_url(const std::string& url, const GoogleSettings& settings);

// The Gmail profile ("/gmail/v1/users/me/profile") and the OAuth user information ("/oauth2/v1/userinfo"):
// the top-level JSON object of the reply.
class CVTFetchProfileGmailOperation : public CVTUrlServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<std::string> request_url() override;
    std::any parse_response(const std::string& body) override;
};

class CVTFetchUserInfoGmailOperation : public CVTUrlServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<std::string> request_url() override;
    std::any parse_response(const std::string& body) override;
};

}  // namespace vantor
