/*
 * Declares the items for nested messages. The shared base keeps the rendered text and serves size
 * and data from it, while each derived class chooses the writer in its constructor and the
 * extension in fileName(). The constructor of the base is protected, so items are created only
 * through a derived class.
 */
#pragma once
#include <string>

#include "LibytnefItem.h"

namespace vantor {

// A message nested in a TNEF file, rendered once as a text file. nestedMessage belongs to the reader.
class LibytnefNestedItem : public LibytnefItem {
public:
    std::int64_t fileSize() const override;
    std::string fileSizeAsString() const override;
    ByteArray fileData() const override { return ByteArray(dataString.begin(), dataString.end()); }

    // Still read after construction, since the file name is built from its subject on each call.
    const TNEFStruct* nestedMessage = nullptr;
    // UTF-8 text; fileData() returns a copy of these bytes.
    std::string dataString;

protected:
    LibytnefNestedItem(const TNEFStruct* message, std::string text) : nestedMessage(message), dataString(std::move(text)) {}
    // "<subject>.<extension>", "Untitled.<extension>" without a subject.
    std::string subject_file_name(const char* extension) const;
};

class LibytnefNestedAppointmentItem : public LibytnefNestedItem {
public:
    explicit LibytnefNestedAppointmentItem(const TNEFStruct* message);
    std::string fileName() const override { return subject_file_name("ics"); }
};

class LibytnefNestedContactItem : public LibytnefNestedItem {
public:
    explicit LibytnefNestedContactItem(const TNEFStruct* message);
    std::string fileName() const override { return subject_file_name("vcf"); }
};

class LibytnefNestedTaskItem : public LibytnefNestedItem {
public:
    explicit LibytnefNestedTaskItem(const TNEFStruct* message);
    std::string fileName() const override { return subject_file_name("ics"); }
};

}  // namespace vantor
