#include "SimdjsonText.h"

#include <simdjson.h>

#include <cstring>
#include <string>

namespace vantor::gmail {

namespace {
// Each worker thread's parser keeps its buffers from one document to the next; a document larger than this
// gets buffers of its own, freed after it, so one huge message does not stay in memory.
constexpr std::size_t reused_buffer_limit = 256 * 1024;

void parse_into(simdjson::dom::parser& parser, std::string& padded, std::string_view text,
                const std::function<void(const simdjson::dom::element&)>& read) {
    // The parser reads a little past the end of the text: the copy has room for that.
    padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(padded.data(), text.data(), text.size());
    simdjson::dom::element root;
    if (!parser.parse(padded.data(), text.size(), false).get(root)) read(root);
}
}  // namespace

void parse_simdjson_text(std::string_view text, const std::function<void(const simdjson::dom::element&)>& read) {
    // The root lives in the parser's buffers: a reading that parses again, within `read`, gets its own.
    thread_local bool in_use = false;
    if (text.size() <= reused_buffer_limit && !in_use) {
        thread_local simdjson::dom::parser parser;
        thread_local std::string padded;
        in_use = true;
        struct Release {
            ~Release() { in_use = false; }
        } release;
        parse_into(parser, padded, text, read);
        return;
    }
    simdjson::dom::parser parser;
    std::string padded;
    parse_into(parser, padded, text, read);
}

}  // namespace vantor::gmail
