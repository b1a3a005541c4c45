#pragma once
#include <map>
#include <string>
#include <string_view>

#include "BatchReply.h"
#include "GoogleError.h"

namespace vantor {

// The code of a call the batch reply left out: not known to have run. A delete counts it as done.
inline constexpr long batch_missing_part_code = -3001;
inline constexpr std::string_view batch_error_domain = "GoogleBatch";

// The answer to a batch: per call (keyed by the call's request identifier) either the reply (empty, as a
// delete gives) or its failure. Every call of the batch is in exactly one of the two.
struct BatchResult {
    std::map<std::string, BatchReply> successes;
    std::map<std::string, GoogleError> failures;

    bool all_succeeded() const { return failures.empty(); }
};

}  // namespace vantor
