// Message bytes through the MIME layer: the header, the bodies and the whole part tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Content/Parsing/CVTMimePartUtility.h"
#include "Content/Parsing/MimeMessage.h"

using namespace vantor;

namespace {
std::size_t walk(const MimePart& part, int depth) {
    std::size_t bytes = part.data ? part.data->size() : 0;
    if (depth > 64) return bytes;
    for (const auto& leaf : CVTMimePartUtility::leaf_parts(part)) bytes += walk(*leaf, depth + 1);
    if (part.message_main_part) bytes += walk(*part.message_main_part, depth + 1);
    return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = parse_mime_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (message && message->main_part) walk(*message->main_part, 0);
    return 0;
}
