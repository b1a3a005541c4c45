#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Ytnef.h"

namespace vantor {

using ByteArray = std::vector<std::uint8_t>;

// What every item found in a TNEF file answers: a file attachment or a nested message rendered as text.
class LibytnefItem {
public:
    virtual ~LibytnefItem() = default;
    virtual std::string fileName() const = 0;
    virtual std::int64_t fileSize() const = 0;
    virtual std::string fileSizeAsString() const = 0;
    virtual ByteArray fileData() const = 0;
};

// A file attachment of the file. Points into its reader's structure: valid while the reader lives.
class LibytnefFileItem : public LibytnefItem {
public:
    LibytnefFileItem(const Attachment* attachment, std::string file_name, std::int32_t size);

    std::string fileName() const override { return name; }
    std::int64_t fileSize() const override;
    std::string fileSizeAsString() const override;
    ByteArray fileData() const override;

    std::int32_t numBytes;
    std::string name;
    const Attachment* attachment;
};

// "%i bytes" up to 1022, then "%1.1f KB", "MB" or "GB" in steps of 1024 (single precision, as shown).
std::string size_text(std::uint64_t count, const char* bytes_format);

}  // namespace vantor
