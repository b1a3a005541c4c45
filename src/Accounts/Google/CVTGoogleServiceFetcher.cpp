/*
 * Builds an account's pair of REST clients for one mode, both around the same authorizer.
 */
#include "CVTGoogleServiceFetcher.h"

namespace vantor {

std::shared_ptr<CVTGoogleServiceFetcher> CVTGoogleServiceFetcher::make(std::shared_ptr<AccountAuthorizer> authorizer,
                                                                       query_service_mode mode,
                                                                       const GoogleSettings& settings) {
    auto fetcher = std::make_shared<CVTGoogleServiceFetcher>();
    // Only the Gmail client is given a batch address; the Calendar client gets its base address
    // alone.
    if (mode == query_service_mode::service_calendar) {
        fetcher->service = GoogleRestClient::make(authorizer, settings.calendar_base_url);
    } else {
        fetcher->service = GoogleRestClient::make(authorizer, settings.gmail_base_url, settings.gmail_batch_url());
    }
    // Plain GETs name whole URLs.
    fetcher->fetcher_service = GoogleRestClient::make(std::move(authorizer), std::string());
    return fetcher;
}

}  // namespace vantor
