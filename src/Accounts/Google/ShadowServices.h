#pragma once
// How the request layer reads and fills an account snapshot. The snapshot's service fields are read and
// written only through these, under one lock, since several operations can carry the same snapshot.
#include <memory>
#include <string>

#include "CVTGoogleServiceFetcher.h"
#include "QueryServiceMode.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor::shadow_services {

// The key of the account whose services the snapshot uses: its own zguid, or its owning account's for an alias.
std::string service_key(const CVTAccountShadow& shadow);
std::shared_ptr<CVTGoogleServiceFetcher> fetcher(const CVTAccountShadow& shadow, query_service_mode mode);
void keep_fetcher(CVTAccountShadow& shadow, query_service_mode mode, std::shared_ptr<CVTGoogleServiceFetcher> fetcher);

}  // namespace vantor::shadow_services
