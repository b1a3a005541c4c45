#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::test {

using Bytes = std::vector<std::uint8_t>;

// One MAPI property as TNEF stores it. Named properties (the "user" properties of libytnef) carry a GUID and
// a numeric name in place of their id.
struct TnefProperty {
    std::uint16_t type = 0;
    std::uint16_t id = 0;
    bool named = false;
    Bytes value;

    static TnefProperty string8(std::uint16_t id, const std::string& text);   // NUL-terminated
    static TnefProperty unicode(std::uint16_t id, const std::string& utf8);   // UTF-16LE, NUL-terminated
    static TnefProperty binary(std::uint16_t id, Bytes bytes);
    static TnefProperty object(std::uint16_t id, Bytes bytes);
    static TnefProperty int16(std::uint16_t id, std::int16_t value);
    static TnefProperty int32(std::uint16_t id, std::int32_t value);
    static TnefProperty boolean(std::uint16_t id, bool value);
    static TnefProperty system_time(std::uint16_t id, int year, int month, int day, int hour, int minute, int second);
    TnefProperty as_named() const;
};

struct TnefDate {
    int year, month, day, hour, minute, second;
};

struct TnefAttachment {
    std::optional<std::string> title;
    std::optional<Bytes> data;
    std::vector<TnefProperty> properties;
    std::uint16_t render_type = 1;  // 1: a file
};

// Writes TNEF streams for tests (libytnef only reads them): the signature, the message attributes, the
// message's MAPI properties, then each attachment's attributes and properties, every attribute with its
// checksum.
struct TnefWriter {
    std::optional<std::string> message_class;
    std::optional<std::string> from;
    std::optional<std::string> subject;
    std::optional<std::string> message_id;
    std::optional<std::string> body;
    std::optional<TnefDate> date_sent;
    std::vector<TnefProperty> properties;
    std::vector<TnefAttachment> attachments;

    Bytes bytes() const;
    // An attachment whose PR_ATTACH_DATA_OBJ holds this stream as an embedded message.
    TnefAttachment as_embedded_attachment() const;
};

// PR_RTF_COMPRESSED values: the compressed form (literals only) and the uncompressed one.
Bytes compressed_rtf(const std::string& rtf);
Bytes uncompressed_rtf(const std::string& rtf);

void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& text);

}  // namespace vantor::test
