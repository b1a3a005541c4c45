#pragma once
#include <string>
#include <vector>

#include "GoogleRequest.h"

namespace vantor {

// Gmail's per-user quota: what each call costs, in Gmail's method names ("messages.get").
namespace gmail_quota {

// Gmail's per-user allowance: units per second, as a moving average.
inline constexpr int units_per_second = 250;

// The Gmail method a call names ("threads.list", "messages.modify"); empty for a path outside Gmail's users API.
std::string method_name(const GoogleRequest& request);
// The units a call costs: its method's, a default for a Gmail method the table lacks, 0 outside Gmail.
int units(const GoogleRequest& request);
// A batch costs the sum of its calls.
int units(const std::vector<GoogleRequest>& calls);

}  // namespace gmail_quota
}  // namespace vantor
