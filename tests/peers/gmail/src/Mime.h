// A small MIME reader: RFC 822 headers, multipart bodies and transfer encodings, into the part
// tree that Gmail's `payload` mirrors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::testpeer::mime {

struct Header {
    std::string name;
    std::string value;  // unfolded, as it stands (encoded words are not decoded)
};

struct Part {
    std::string part_id;      // "" for the top, then "0", "1", "0.1"...
    std::string mime_type;    // lower case, "text/plain" when missing
    std::string filename;     // "" when none
    std::string disposition;  // lower case: "", "inline", "attachment"
    std::string content_id;   // without angle brackets
    std::vector<Header> headers;
    std::string body;         // decoded bytes of a leaf; empty for multiparts
    std::vector<Part> parts;
    bool is_attachment = false;
    std::string attachment_id;  // assigned by the store for attachments
};

// Splits raw bytes into the header block and the body (either CRLF or LF line ends).
std::pair<std::string_view, std::string_view> split_header_body(std::string_view raw);
std::vector<Header> parse_headers(std::string_view block);
std::optional<std::string> header(const std::vector<Header>& headers, std::string_view name);
std::vector<std::string> all_headers(const std::vector<Header>& headers, std::string_view name);

// "text/plain; charset=utf-8; name=\"a b\"": the value before ';' and the parameters
// (names lower-cased; RFC 2231 continuations and percent-encoding joined and decoded).
std::string header_value_main(std::string_view value);
std::optional<std::string> header_param(std::string_view value, std::string_view name);

Part parse_message(std::string_view raw);

// The first ~200 characters of the text body in UTF-8, white space collapsed, HTML-escaped as Gmail's are.
std::string snippet(const Part& root);
// Lower-cased text of the text parts (HTML without its tags), for searching.
std::string body_text(const Part& root);
bool has_attachment(const Part& root);

// Message-ids in a header such as References: "<a@b> <c@d>" gives {"a@b", "c@d"}.
std::vector<std::string> message_ids_in(std::string_view value);
// Addresses in an address list header, lower-cased.
std::vector<std::string> addresses_in(std::string_view value);

}  // namespace vantor::testpeer::mime
