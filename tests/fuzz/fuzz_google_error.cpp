// An error reply: the first line is its Retry-After value, the rest its body (REST, OAuth or anything else).
#include "FuzzInput.h"
#include "Platform/Google/GoogleError.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [retry_after, body] = fuzz::first_line_and_rest(fuzz::text(data, size));
    for (long status : {403L, 429L}) {
        auto error = GoogleError::from_http(status, {{"Retry-After", std::string(retry_after)}}, body);
        error.description();
        error.is_retryable_status();
    }
    parse_retry_after(retry_after);
    return 0;
}
