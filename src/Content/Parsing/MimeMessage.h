#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Our MIME parser layer over libetpan's MIME reader: the whole tree is copied out of libetpan's structures
// at once, with header texts decoded (RFC 2047 encoded words, RFC 2231 file names) to UTF-8 and leaf
// bodies decoded from their transfer encoding.

struct MimeAddress {
    std::optional<std::string> mailbox;  // none for an address the header could not give a mailbox for
    std::string display_name;
};

struct MimePart {
    std::string mime_type;  // lower-case "type/subtype"
    std::optional<std::string> file_name;
    std::optional<std::string> content_id;  // without angle brackets
    bool is_inline = false;
    std::optional<std::vector<std::uint8_t>> data;  // decoded bytes of a leaf part
    std::string charset;                            // lower-case, empty when not given
    bool is_multipart = false;
    bool is_message = false;  // an embedded message (message/rfc822)
    std::shared_ptr<MimePart> message_main_part;  // the embedded message's main part
    std::vector<std::shared_ptr<MimePart>> parts;  // of a multipart
};

using MimeAddressList = std::optional<std::vector<MimeAddress>>;

struct MimeMessage {
    std::optional<std::string> subject;
    std::optional<std::chrono::system_clock::time_point> received_date;
    std::optional<std::chrono::system_clock::time_point> date;
    std::optional<MimeAddress> sender;
    MimeAddressList to, cc, bcc, reply_to;
    std::string plain_text;  // the message's text/plain body parts (attachments and embedded messages left out)
    std::string html;        // its text/html body parts
    std::shared_ptr<MimePart> main_part;
};

inline constexpr std::size_t max_mime_message_bytes = 64u << 20;
inline constexpr int max_mime_depth = 32;

// A parsed message, or none with the reason the bytes are not one (empty, too large, no header).
std::optional<MimeMessage> parse_mime_message(std::string_view bytes, std::string* reason = nullptr);

// A header text with its encoded words decoded to UTF-8.
std::string decode_header_text(std::string_view raw);

}  // namespace vantor
