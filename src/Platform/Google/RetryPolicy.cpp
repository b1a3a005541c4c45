#include "RetryPolicy.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vantor {

namespace {
double jitter_fraction() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.5, 1.0)(generator);
}
}  // namespace

std::optional<std::chrono::duration<double>> RetryPolicy::delay_before(int next_try,
                                                                       std::optional<double> retry_after_seconds) const {
    if (next_try < 2 || next_try > max_tries) return std::nullopt;
    if (retry_after_seconds) {
        if (*retry_after_seconds > max_retry_after.count()) return std::nullopt;
        return std::chrono::duration<double>(*retry_after_seconds);
    }
    // Base doubled per retry, capped, then between half and all of it so clients that failed together do not
    // come back together.
    double exponential = base.count() * std::pow(2.0, next_try - 2);
    return std::chrono::duration<double>(std::min(exponential, cap.count()) * jitter_fraction());
}

}  // namespace vantor
