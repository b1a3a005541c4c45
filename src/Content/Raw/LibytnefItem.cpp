/*
 * Gives the size and a copy of the bytes of an attachment held in a libytnef record, and formats
 * byte counts for display.
 */
#include "LibytnefItem.h"

#include <cstdio>

namespace vantor {

std::string size_text(std::uint64_t count, const char* bytes_format) {
    char buffer[64];
    if (count <= 1022) {
        std::snprintf(buffer, sizeof buffer, bytes_format, static_cast<unsigned long>(count));
        return buffer;
    }
    float value = static_cast<float>(count) / 1024.0f;
    const char* unit = "KB";
    // The unit changes at 1023, not 1024: 1047552 bytes are exactly 1023 KB and print as "1.0 MB".
    if (!(value < 1023.0f)) {
        value /= 1024.0f;
        unit = "MB";
        if (!(value < 1023.0f)) {
            value /= 1024.0f;
            unit = "GB";
        }
    }
    std::snprintf(buffer, sizeof buffer, "%1.1f %s", static_cast<double>(value), unit);
    return buffer;
}

LibytnefFileItem::LibytnefFileItem(const Attachment* attachment_record, std::string file_name, std::int32_t size)
    : numBytes(size), name(std::move(file_name)), attachment(attachment_record) {}

std::int64_t LibytnefFileItem::fileSize() const { return bytes_of(attachment->FileData).size; }

// Shows the size passed to the constructor, while fileSize() reads the stored data, so the two can
// differ. A negative size shows as 0.
std::string LibytnefFileItem::fileSizeAsString() const {
    return size_text(numBytes < 0 ? 0 : static_cast<std::uint64_t>(numBytes), "%lu bytes");
}

ByteArray LibytnefFileItem::fileData() const {
    auto bytes = bytes_of(attachment->FileData);
    // The copy stays valid after the reader is gone.
    return bytes.size ? ByteArray(bytes.data, bytes.data + bytes.size) : ByteArray{};
}

}  // namespace vantor
