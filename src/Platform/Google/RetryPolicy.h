#pragma once
#include <chrono>
#include <optional>

namespace vantor {

// How often and after what pause a rate-limited or failing call is sent again: exponential backoff with
// jitter, honouring the server's Retry-After, for a bounded number of tries.
struct RetryPolicy {
    int max_tries = 5;                         // the first send included
    std::chrono::duration<double> base{0.5};   // the pause before the second try, before jitter
    std::chrono::duration<double> cap{32.0};   // no computed pause is longer
    // A Retry-After longer than this is not waited for: the call fails at once instead.
    std::chrono::duration<double> max_retry_after{120.0};

    // The pause before try number `next_try` (2 for the first retry), or nothing when the tries are used up
    // or the server asks for a longer wait than max_retry_after.
    std::optional<std::chrono::duration<double>> delay_before(int next_try,
                                                              std::optional<double> retry_after_seconds) const;
};

}  // namespace vantor
