/*
 * Builds TNEF streams and RTF property values byte by byte, in little-endian order. The
 * TnefProperty factories encode a value up front, mapi_block packs such properties into one block,
 * and attribute frames a block or a plain value with level, id, length and checksum.
 * TnefWriter::bytes strings these attributes together, message first and attachments after,
 * leaving out the optional fields that are not set. An embedded message is a finished stream
 * wrapped as a property of an attachment, so writers can be nested.
 */
#include "TnefWriter.h"

#include <fstream>
#include <stdexcept>

namespace vantor::test {

namespace {

// The wider writers are built on this one, low half first, so the byte order is settled here
// whatever the host's is: 0x9006 becomes 06 90.
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(Bytes& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

constexpr std::uint8_t level_message = 1;
constexpr std::uint8_t level_attachment = 2;
// Type in the high half, id in the low half: att(8, 0x9006) is 0x00089006.
constexpr std::uint32_t att(std::uint16_t type, std::uint16_t id) { return (std::uint32_t{type} << 16) | id; }

void attribute(Bytes& out, std::uint8_t level, std::uint32_t id, const Bytes& data) {
    out.push_back(level);
    put32(out, id);
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum is the sum of the data bytes modulo 65536; level, id and length are not part of
    // it. "IPM" with its NUL sums to 0x49 + 0x50 + 0x4D + 0 = 0xE6, written as E6 00.
    std::uint16_t checksum = 0;
    for (auto b : data) checksum = static_cast<std::uint16_t>(checksum + b);
    out.insert(out.end(), data.begin(), data.end());
    put16(out, checksum);
}

Bytes text_bytes(const std::string& text, bool nul) {
    Bytes out(text.begin(), text.end());
    if (nul) out.push_back(0);
    return out;
}

// Expects well-formed UTF-8, since the length of a sequence is taken from its lead byte alone. The
// two-byte terminator is part of the result, so an empty string gives 00 00.
Bytes utf16le(const std::string& utf8) {
    Bytes out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600, whose
            // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            put16(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            put16(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            put16(out, static_cast<std::uint16_t>(cp));
        }
    }
    put16(out, 0);
    return out;
}

// Starts with the number of properties, then writes them in the order given. Padding is measured
// on the whole block, which works because each entry ends on a multiple of four; a new fixed-size
// type must keep its value to such a length too.
Bytes mapi_block(const std::vector<TnefProperty>& properties) {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(properties.size()));
    for (const auto& p : properties) {
        if (p.named) {
            put16(out, p.type);
            // The id slot holds this fixed marker, and the property's own id follows the set as
            // its numeric name.
            put16(out, 0x8000);
            for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(0x10 + i));  // the property set
            put32(out, 0);                                                                   // named by number
            put32(out, p.id);
        } else {
            put16(out, p.type);
            put16(out, p.id);
        }
        switch (p.type) {
            // Variable-length types carry a value count of 1 and a byte length before the data.
            // The length leaves out the padding: string8 of "ab" has length 3 with its NUL and is
            // followed by one zero byte.
            case 0x001E: case 0x001F: case 0x0102: case 0x000D: {
                put32(out, 1);
                put32(out, static_cast<std::uint32_t>(p.value.size()));
                out.insert(out.end(), p.value.begin(), p.value.end());
                while (out.size() % 4) out.push_back(0);
                break;
            }
            // Fixed-size values have no length field, so their bytes must already be complete, as
            // the factories make them.
            default: out.insert(out.end(), p.value.begin(), p.value.end()); break;
        }
    }
    return out;
}

Bytes date_bytes(const TnefDate& d) {
    Bytes out;
    // Seven 16-bit words, 14 bytes in all; the last is 1 whatever the date.
    for (int v : {d.year, d.month, d.day, d.hour, d.minute, d.second, 1}) put16(out, static_cast<std::uint16_t>(v));
    return out;
}

// Counts 100-nanosecond steps since 1601-01-01, with the arguments taken as they are and no time
// zone applied. For 1970-01-01 00:00:00 the difference is 134774 days, which gives
// 116444736000000000.
std::uint64_t filetime(int year, int month, int day, int hour, int minute, int second) {
    // Days from 1601-01-01 by the civil-from-days algorithm's inverse.
    auto days_from_civil = [](long y, unsigned m, unsigned d) {
        // The year is counted from March, so a leap day falls at its end and the month formula
        // needs no special case; January and February belong to the year before.
        y -= m <= 2;
        long era = (y >= 0 ? y : y - 399) / 400;
        unsigned yoe = static_cast<unsigned>(y - era * 400);
        unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<long>(doe) - 719468;
    };
    long days = days_from_civil(year, month, day) - days_from_civil(1601, 1, 1);
    std::uint64_t seconds = static_cast<std::uint64_t>(days) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 10000000ULL;
}

}  // namespace

TnefProperty TnefProperty::string8(std::uint16_t id, const std::string& text) { return {0x001E, id, false, text_bytes(text, true)}; }
TnefProperty TnefProperty::unicode(std::uint16_t id, const std::string& utf8) { return {0x001F, id, false, utf16le(utf8)}; }
TnefProperty TnefProperty::binary(std::uint16_t id, Bytes bytes) { return {0x0102, id, false, std::move(bytes)}; }
TnefProperty TnefProperty::object(std::uint16_t id, Bytes bytes) { return {0x000D, id, false, std::move(bytes)}; }
TnefProperty TnefProperty::int16(std::uint16_t id, std::int16_t value) {
    Bytes out;
    put16(out, static_cast<std::uint16_t>(value));
    // Fills the value up to four bytes, because mapi_block does not pad fixed-size types.
    put16(out, 0);
    return {0x0002, id, false, out};
}
TnefProperty TnefProperty::int32(std::uint16_t id, std::int32_t value) {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(value));
    return {0x0003, id, false, out};
}
TnefProperty TnefProperty::boolean(std::uint16_t id, bool value) {
    Bytes out;
    put32(out, value ? 1 : 0);
    return {0x000B, id, false, out};
}
TnefProperty TnefProperty::system_time(std::uint16_t id, int year, int month, int day, int hour, int minute, int second) {
    Bytes out;
    put64(out, filetime(year, month, day, hour, minute, second));
    return {0x0040, id, false, out};
}
// Returns a changed copy, so one property can be written in both its plain and its named form.
TnefProperty TnefProperty::as_named() const {
    TnefProperty copy = *this;
    copy.named = true;
    return copy;
}

Bytes TnefWriter::bytes() const {
    Bytes out;
    put32(out, 0x223E9F78);
    put16(out, 0x0001);
    Bytes version;
    put32(version, 0x00010000);
    attribute(out, level_message, att(8, 0x9006), version);
    if (message_class) attribute(out, level_message, att(7, 0x8008), text_bytes(*message_class, true));
    // Unlike the other message strings this one gets no added NUL: its bytes go out just as the
    // caller set them.
    if (from) attribute(out, level_message, att(0, 0x8000), text_bytes(*from, false));
    if (subject) attribute(out, level_message, att(1, 0x8004), text_bytes(*subject, true));
    if (date_sent) attribute(out, level_message, att(3, 0x8005), date_bytes(*date_sent));
    if (message_id) attribute(out, level_message, att(1, 0x8009), text_bytes(*message_id, true));
    if (body) attribute(out, level_message, att(2, 0x800C), text_bytes(*body, true));
    if (!properties.empty()) attribute(out, level_message, att(6, 0x9003), mapi_block(properties));
    for (const auto& a : attachments) {
        Bytes render;
        put16(render, a.render_type);
        put32(render, 0xFFFFFFFF);
        put16(render, 0);
        put16(render, 0);
        put32(render, 0);
        // Written for each attachment, even one without title, data or properties, and ahead of
        // them: this attribute is what tells a reader that a new attachment begins.
        attribute(out, level_attachment, att(6, 0x9002), render);
        if (a.title) attribute(out, level_attachment, att(1, 0x8010), text_bytes(*a.title, true));
        if (a.data) attribute(out, level_attachment, att(6, 0x800F), *a.data);
        if (!a.properties.empty()) attribute(out, level_attachment, att(6, 0x9005), mapi_block(a.properties));
    }
    return out;
}

TnefAttachment TnefWriter::as_embedded_attachment() const {
    // The stream is built now, so later changes to this writer do not reach the attachment. Title
    // and data stay unset, and the message travels only in the property.
    Bytes value(16, 0x0B);  // the interface identifier before the stream
    Bytes stream = bytes();
    value.insert(value.end(), stream.begin(), stream.end());
    TnefAttachment attachment;
    attachment.properties.push_back(TnefProperty::object(0x3701, std::move(value)));
    return attachment;
}

// Each group is a zero flag byte and up to eight literal characters, so the result is longer than
// the input. Ten characters give 1 + 8 + 1 + 2 = 12 data bytes.
Bytes compressed_rtf(const std::string& rtf) {
    Bytes data;
    for (std::size_t i = 0; i < rtf.size(); i += 8) {
        data.push_back(0x00);  // eight literals follow
        for (std::size_t k = i; k < i + 8 && k < rtf.size(); ++k) data.push_back(static_cast<std::uint8_t>(rtf[k]));
    }
    Bytes out;
    // The size counts what follows this field: the 12 remaining header bytes and the data, so 24
    // for the ten characters above. The next field holds the length of the plain text, 10.
    put32(out, static_cast<std::uint32_t>(data.size() + 12));
    put32(out, static_cast<std::uint32_t>(rtf.size()));
    put32(out, 0x75465a4c);
    put32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Same 16-byte header as compressed_rtf with a different tag, but the text follows unchanged, so
// the two sizes differ by exactly 12.
Bytes uncompressed_rtf(const std::string& rtf) {
    Bytes out;
    put32(out, static_cast<std::uint32_t>(rtf.size() + 12));
    put32(out, static_cast<std::uint32_t>(rtf.size()));
    put32(out, 0x414c454d);
    put32(out, 0);
    out.insert(out.end(), rtf.begin(), rtf.end());
    return out;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened ends here as well, since writing to a failed stream leaves
    // it failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// The text is written as it is, with no NUL added and no line endings converted.
void write_file(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

}  // namespace vantor::test
