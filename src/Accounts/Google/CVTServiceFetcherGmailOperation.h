#pragma once
#include <memory>

#include "CVTGoogleServiceFetcher.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "QueryServiceMode.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// The base of every Gmail and Calendar request: finds the account's service objects (in the process-wide cache
// by the account's zguid, or built from its stored authorization) and hands them to run_with_fetcher. It has
// no result type of its own: each request family declares the type of its answer.
class GoogleServiceOperation : public CVTBaseOperation {
public:
    vantor::query_service_mode service_mode = vantor::query_service_mode::service_gmail;
    std::shared_ptr<CVTAccountShadow> account_shadow;

    // The service this request uses; Calendar requests answer service_calendar.
    virtual vantor::query_service_mode query_service_mode() const;
    // Sends the request with the services. May throw.
    virtual void run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) = 0;

    void execute() override;

protected:
    // Runs run_with_fetcher, finishing with what it throws (used off the operation's own thread).
    void run_with_fetcher_catching(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher);
};

// Finds the account's service objects and finishes with them.
class CVTServiceFetcherGmailOperation
    : public TypedResult<std::shared_ptr<CVTGoogleServiceFetcher>, GoogleServiceOperation> {
public:
    void run_with_fetcher(const std::shared_ptr<CVTGoogleServiceFetcher>& fetcher) override;
};

}  // namespace vantor
