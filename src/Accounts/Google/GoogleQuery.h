#pragma once
#include <string>
#include <variant>
#include <vector>

#include "Platform/Google/GoogleRequest.h"

namespace vantor {

// Several calls sent as one batch; their results are keyed by the request identifiers (numbered from 1 when
// none are given).
struct BatchQuery {
    std::vector<GoogleRequest> calls;
    std::vector<std::string> request_ids;
};

// What a request operation sends: one call or one batch.
using GoogleQuery = std::variant<GoogleRequest, BatchQuery>;

}  // namespace vantor
