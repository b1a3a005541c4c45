/*
 * Reads TNEF data through libytnef while keeping its raw pointers and signed sizes behind bounded
 * views and optionals. A structure goes through initialize_quiet, parse_tnef_checked, the property
 * look-ups and finally free_tnef. The views only borrow the library's memory, so they must not be
 * used after the structure is freed. Dates and compressed RTF are worked out from such a view
 * alone and returned as independent values.
 */
#include "Ytnef.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vantor {

std::string_view PropertyBytes::c_text() const {
    if (!data || size == 0) return {};
    // The search is bounded because a stored value need not end in a NUL. The result points into
    // the same bytes and copies nothing.
    const void* nul = std::memchr(data, 0, size);
    std::size_t length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
    return {reinterpret_cast<const char*>(data), length};
}

PropertyBytes bytes_of(const variableLength& value) {
    // The library's size is a signed int. Without this test a size of -1 would turn into a huge
    // unsigned length.
    if (!value.data || value.size <= 0) return {};
    return {value.data, static_cast<std::size_t>(value.size)};
}

namespace {
std::optional<PropertyBytes> found(variableLength* value) {
    // MAPI_UNDEFINED is a marker pointer and must be ruled out before the value is read. A
    // property that exists but is empty comes back as an empty view, not as none.
    if (value == nullptr || value == MAPI_UNDEFINED) return std::nullopt;
    return bytes_of(*value);
}
}  // namespace

std::optional<PropertyBytes> find_property(const MAPIProps& props, unsigned int tag) {
    if (props.count == 0 || !props.properties) return std::nullopt;
    return found(MAPIFindProperty(const_cast<MAPIProps*>(&props), tag));
}

std::optional<PropertyBytes> find_user_property(const MAPIProps& props, unsigned int tag) {
    if (props.count == 0 || !props.properties) return std::nullopt;
    return found(MAPIFindUserProp(const_cast<MAPIProps*>(&props), tag));
}

std::string fixed_field_text(const char* field, std::size_t capacity) {
    // A field filled to its capacity has no NUL, so the length is searched only within the
    // capacity.
    return std::string(field, strnlen(field, capacity));
}

void initialize_quiet(TNEFStruct& tnef) {
    // This overwrites every pointer in the structure, so one that has been parsed must be freed
    // before it is initialized again.
    std::memset(&tnef, 0, sizeof tnef);
    TNEFInitialize(&tnef);
    tnef.Debug = 0;
}

int parse_tnef_checked(TNEFStruct& tnef, const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t signature_and_key = 6, header = 9, checksum = 2;
    if (!bytes || size < signature_and_key || size > 0x7fffffff) return YTNEF_ERROR_READING_DATA;
    // Walks the attributes without decoding them. One at position 6 with length 4 has its length
    // in bytes 11 to 14, and the next starts at 6 + 9 + 4 + 2 = 21.
    for (std::size_t pos = signature_and_key; pos + header <= size;) {
        std::uint32_t length = static_cast<std::uint32_t>(bytes[pos + 5]) | static_cast<std::uint32_t>(bytes[pos + 6]) << 8 |
                               static_cast<std::uint32_t>(bytes[pos + 7]) << 16 |
                               static_cast<std::uint32_t>(bytes[pos + 8]) << 24;
        // The loop condition keeps the subtraction from wrapping, and comparing this way avoids a
        // sum that a huge length could overflow.
        if (length > size - pos - header) return YTNEF_ERROR_READING_DATA;
        pos += header + length + checksum;
    }
    // The library reads through a non-const pointer but never writes to it.
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    return TNEFParseMemory(copy.data(), static_cast<long>(copy.size()), &tnef);
}

void free_tnef(TNEFStruct& tnef) {
    TNEFFreeAttachment(&tnef.starting_attach);
    TNEFFree(&tnef);
}

std::optional<dtr> system_time_to_dtr(const PropertyBytes& value) {
    if (value.size < 8) return std::nullopt;
    std::uint64_t ticks = 0;
    // Copied because the bytes may lie at an address not aligned for a 64-bit read.
    std::memcpy(&ticks, value.data, 8);
    // 0001-01-01 of year 10000 in 100-ns ticks since 1601-01-01.
    constexpr std::uint64_t year_10000 = 2650467744000000000ULL;
    if (ticks >= year_10000) return std::nullopt;
    std::uint64_t seconds = ticks / 10000000ULL;
    // Days since 1601-01-01 moved to the civil calendar (days since 1970-01-01 first).
    long long days = static_cast<long long>(seconds / 86400) - 134774;
    std::uint64_t rest = seconds % 86400;
    // Moves day zero to 1 March of year 0, which puts the leap day at the end of each counted
    // year. An era is 400 years, or 146097 days. For zero ticks, days is 584694, era 4 and doe
    // 306, which leads to mp 10, day 1, month 1 and year 1601.
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    auto doe = static_cast<unsigned>(days - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March, so 10 and 11 are January and February, which belong to the
    // next calendar year. That is why the year gains one below.
    unsigned mp = (5 * doy + 2) / 153;
    unsigned day = doy - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    dtr date{};
    date.wYear = static_cast<unsigned short>(year);
    date.wMonth = static_cast<unsigned short>(month);
    date.wDay = static_cast<unsigned short>(day);
    date.wHour = static_cast<unsigned short>(rest / 3600);
    date.wMinute = static_cast<unsigned short>(rest / 60 % 60);
    date.wSecond = static_cast<unsigned short>(rest % 60);
    // 1601-01-01 was a Monday.
    date.wDayOfWeek = static_cast<unsigned short>((seconds / 86400 + 1) % 7);
    return date;
}

}  // namespace vantor

namespace vantor {

namespace {
// Needs four readable bytes and works for any alignment and host byte order. The casts come before
// the shifts because a promoted byte of 0x80 or more, shifted by 24, would not fit a signed int.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::uint32_t rtf_uncompressed_magic = 0x414c454d;  // "MELA"
constexpr std::uint32_t rtf_compressed_magic = 0x75465a4c;    // "LZFu"
constexpr std::size_t rtf_header_bytes = 16;
}  // namespace

std::optional<std::string> decompress_rtf(const PropertyBytes& value) {
    // The lower bound makes the header reads below valid, and the upper one lets the size fit the
    // library's int.
    if (value.size < rtf_header_bytes || value.size > 0x7fffffff) return std::nullopt;
    std::uint32_t compressed_size = le32(value.data);
    std::uint32_t raw_size = le32(value.data + 4);
    std::uint32_t magic = le32(value.data + 8);
    // The stored size leaves out its own four bytes, so a value of 100 bytes has to declare 96.
    if (compressed_size != value.size - 4) return std::nullopt;
    if (magic == rtf_uncompressed_magic) {
        if (raw_size > value.size - rtf_header_bytes) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(value.data) + rtf_header_bytes, raw_size);
    }
    if (magic != rtf_compressed_magic) return std::nullopt;
    // A reference (two bytes) yields at most 17 bytes, so no honest stream expands beyond this.
    if (raw_size > value.size * 9 + 4096) return std::nullopt;
    std::vector<unsigned char> padded(value.size + 4, 0);
    std::memcpy(padded.data(), value.data, value.size);
    variableLength input{padded.data(), static_cast<int>(value.size)};
    int size = 0;
    // The library returns a C allocation, so it is released with free, on the failure return as
    // well.
    std::unique_ptr<unsigned char, decltype(&std::free)> out(DecompressRTF(&input, &size), &std::free);
    // Output of another length than declared is refused as a whole rather than returned in part.
    if (!out || size < 0 || static_cast<std::uint32_t>(size) != raw_size) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.get()), static_cast<std::size_t>(size));
}

}  // namespace vantor
