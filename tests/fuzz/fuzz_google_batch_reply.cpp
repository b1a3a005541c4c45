// A batch reply: the first line is the reply's Content-Type, the rest its body.
#include "FuzzInput.h"
#include "Platform/Google/BatchCodec.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [content_type, body] = fuzz::first_line_and_rest(fuzz::text(data, size));
    header_parameter(content_type, "boundary");
    auto replies = read_batch(content_type, body);
    if (replies) {
        std::size_t bytes = 0;
        for (const auto& reply : *replies) bytes += reply.content_id.size() + reply.body.size() + reply.headers.size();
        (void)bytes;
    }
    return 0;
}
