/*
 * Packs several HTTP calls into one multipart/mixed body and splits such a reply into a status,
 * headers and body for each part. write_batch sets the calls between boundary lines; read_batch
 * takes the boundary from the reply's content type, locates the delimiters and passes what lies
 * between them to read_part. The Content-ID ties a reply to its call, with a "response-" prefix
 * removed on the way back. Parsing moves views along the caller's text, and the results are
 * copies. One unreadable part fails the whole reply.
 */
#include "BatchCodec.h"

#include <openssl/rand.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <random>

namespace vantor {

namespace {
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter because std::tolower is undefined for negative values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Takes one line (without its line break) off the front of text; nothing when text is empty.
std::optional<std::string_view> take_line(std::string_view& text) {
    if (text.empty()) return std::nullopt;
    auto end = text.find('\n');
    // Without a line break end is npos, so the last line is taken whole and text becomes empty.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Lines may end in CRLF or in a bare LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Reads header lines up to the blank line; text is left at what follows it.
HttpHeaders take_headers(std::string_view& text) {
    HttpHeaders headers;
    while (auto line = take_line(text)) {
        if (line->empty()) break;
        auto colon = line->find(':');
        // A line without a colon is skipped and does not fail the part.
        if (colon == std::string_view::npos) continue;
        // Split at the first colon, so a value such as a time or an address keeps its own colons.
        headers.emplace_back(std::string(trim(line->substr(0, colon))), std::string(trim(line->substr(colon + 1))));
    }
    return headers;
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        // The first match wins when a header is repeated.
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

std::string response_content_id(std::string id) {
    // Example: "<response-item1>" becomes "response-item1" and then "item1". An id without
    // brackets or prefix comes back unchanged.
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    if (id.starts_with("response-")) id = id.substr(9);
    return id;
}

// A part nests two messages: its own headers up to a blank line, then a full HTTP response with
// status line, headers and body. Each take_ call moves part forward, so these steps must keep
// their order.
std::expected<BatchPartReply, std::string> read_part(std::string_view part) {
    BatchPartReply reply;
    HttpHeaders part_headers = take_headers(part);
    // A part without a Content-ID is no error; its id is empty.
    reply.content_id = response_content_id(find_header(part_headers, "Content-ID").value_or(""));
    // Blank lines may come before the status line.
    std::optional<std::string_view> status_line;
    // The condition does the work by taking a line each time. It ends at the first line with text,
    // or with nothing when the part runs out.
    while ((status_line = take_line(part)) && status_line->empty()) {
    }
    if (!status_line || !status_line->starts_with("HTTP/")) return std::unexpected("a part without an HTTP status line");
    auto space = status_line->find(' ');
    if (space == std::string_view::npos) return std::unexpected("a malformed status line");
    // From "HTTP/1.1 200 OK" this takes the three characters after the first space, "200".
    std::string_view code = status_line->substr(space + 1, 3);
    auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), reply.status);
    // Comparing end refuses codes with stray characters, such as "20x", of which from_chars would
    // read just the 20.
    if (error != std::errc() || end != code.data() + code.size() || reply.status < 100 || reply.status > 599) {
        return std::unexpected("a malformed status line");
    }
    reply.headers = take_headers(part);
    // The length can only shorten the body. A value that is no whole number, or exceeds what is
    // left, is ignored and the body runs to the end of the part.
    if (auto length = find_header(reply.headers, "Content-Length")) {
        std::size_t size = 0;
        auto [length_end, length_error] = std::from_chars(length->data(), length->data() + length->size(), size);
        if (length_error == std::errc() && length_end == length->data() + length->size() && size <= part.size()) {
            part = part.substr(0, size);
        }
    }
    reply.body = std::string(part);
    return reply;
}
}  // namespace

std::string random_batch_boundary() {
    unsigned char bytes[12];
    // RAND_bytes returns 1 on success; on any other result the system's random device fills the
    // bytes.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string boundary = "batch_";
    // Twelve bytes become 24 hex digits, high half first (0xA7 gives "a7"). With the prefix that
    // makes 30 characters, within the 70 that MIME allows.
    for (unsigned char byte : bytes) {
        boundary.push_back(digits[byte >> 4]);
        boundary.push_back(digits[byte & 0x0F]);
    }
    return boundary;
}

// The boundary must not appear as a delimiter line inside a call's body, as it would end that part
// early; this is not checked here.
BatchPayload write_batch(const std::vector<BatchCallPart>& calls, const std::string& boundary) {
    BatchPayload payload;
    payload.content_type = "multipart/mixed; boundary=" + boundary;
    std::string& out = payload.body;
    for (const auto& call : calls) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/http\r\n";
        out += "Content-Transfer-Encoding: binary\r\n";
        // The second line break makes the blank line that ends the part's own headers; the
        // embedded request starts right after it.
        out += "Content-ID: <" + call.content_id + ">\r\n\r\n";
        out += call.method + " " + call.target + " HTTP/1.1\r\n";
        if (!call.body.empty()) {
            out += "Content-Type: " + (call.content_type.empty() ? std::string("application/json") : call.content_type) + "\r\n";
            out += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
        }
        // Needed even without a body, since the blank line ends the embedded request's headers.
        out += "\r\n";
        out += call.body;
        // This line break belongs to the delimiter that follows, not to the body, so
        // Content-Length does not count it.
        out += "\r\n";
    }
    // The two trailing dashes mark the end of the batch; with no calls this line is the whole
    // body.
    out += "--" + boundary + "--\r\n";
    return payload;
}

std::string header_parameter(std::string_view header, std::string_view name) {
    // Starts at the first semicolon, so the media type itself is never taken for a parameter.
    std::size_t position = header.find(';');
    while (position != std::string_view::npos) {
        std::size_t next = header.find(';', position + 1);
        // For the last parameter next is npos, which substr takes as "to the end".
        std::string_view parameter = trim(header.substr(position + 1, next == std::string_view::npos ? next : next - position - 1));
        auto equals = parameter.find('=');
        if (equals != std::string_view::npos && iequals(trim(parameter.substr(0, equals)), name)) {
            std::string_view value = trim(parameter.substr(equals + 1));
            // Quotes around the value are removed, so boundary="a_b" and boundary=a_b give the
            // same result.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        position = next;
    }
    return {};
}

std::expected<std::vector<BatchPartReply>, std::string> read_batch(std::string_view content_type,
                                                                   std::string_view body) {
    // Compares ten characters, so any multipart subtype is accepted, in upper or lower case.
    if (!iequals(trim(content_type).substr(0, 10), "multipart/")) {
        return std::unexpected("the reply is not multipart");
    }
    std::string boundary = header_parameter(content_type, "boundary");
    if (boundary.empty()) return std::unexpected("the reply has no boundary");
    const std::string delimiter = "--" + boundary;

    // Delimiters start a line; what lies between two of them (less the line break before the second) is a part.
    std::vector<std::size_t> starts;
    for (std::size_t at = body.find(delimiter); at != std::string_view::npos; at = body.find(delimiter, at + 1)) {
        // The same text in the middle of a line is content and does not split the part.
        if (at == 0 || body[at - 1] == '\n') starts.push_back(at);
    }
    if (starts.empty()) return std::unexpected("the reply has no parts");

    std::vector<BatchPartReply> replies;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t after = starts[i] + delimiter.size();
        // Reading stops here, so anything after the closing delimiter is ignored.
        if (body.substr(after, 2) == "--") break;  // the closing delimiter
        // The rest of the delimiter line (transport padding) is not content.
        std::size_t content_start = body.find('\n', after);
        if (content_start == std::string_view::npos) break;
        ++content_start;
        std::size_t content_end = i + 1 < starts.size() ? starts[i + 1] : body.size();
        std::string_view content = body.substr(content_start, content_end - content_start);
        if (i + 1 < starts.size()) {
            // Takes off a single line break; further ones belong to the content.
            if (content.ends_with("\r\n")) content.remove_suffix(2);
            else if (content.ends_with("\n")) content.remove_suffix(1);
        } else {
            // A part with no delimiter after it may have lost its end, so the whole reply fails
            // rather than passing on a shortened body.
            return std::unexpected("the reply is cut short");
        }
        auto reply = read_part(content);
        if (!reply) return std::unexpected(reply.error());
        replies.push_back(std::move(*reply));
    }
    // A reply with just the closing delimiter gives an empty list, not an error.
    return replies;
}

}  // namespace vantor
