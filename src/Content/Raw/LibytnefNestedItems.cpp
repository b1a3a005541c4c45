/*
 * Renders a nested appointment, contact or task to text while its item is constructed, and then
 * answers size and name requests from that result. Each constructor passes the message to the
 * matching writer and hands the text to the shared base, so the message pointer must not be null.
 */
#include "LibytnefNestedItems.h"

#include "LibytnefNestedHelper.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/Localization.h"
#include "Store/Files/SafeFileName.h"

namespace vantor {

std::int64_t LibytnefNestedItem::fileSize() const {
    // Length in UTF-16 code units: one per character, two for those beyond the basic plane.
    std::int64_t units = 0;
    for (unsigned char c : dataString) {
        // Bytes of the form 10xxxxxx continue a character and are skipped. A two-byte "é" counts 1
        // and a four-byte emoji counts 2, so the result can be smaller than fileData().
        if ((c & 0xC0) != 0x80) units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

std::string LibytnefNestedItem::fileSizeAsString() const {
    return size_text(static_cast<std::uint64_t>(fileSize()), "%lu bytes");
}

std::string LibytnefNestedItem::subject_file_name(const char* extension) const {
    auto subject = bytes_of(nestedMessage->subject);
    std::string stem = subject.size < 1 ? translated_file_name(N_("Untitled")) : windows1252_to_utf8(subject.c_text());
    return stem + "." + extension;
}

LibytnefNestedAppointmentItem::LibytnefNestedAppointmentItem(const TNEFStruct* message)
    : LibytnefNestedItem(message, LibytnefNestedHelper::SaveVCalendar(*message)) {}

LibytnefNestedContactItem::LibytnefNestedContactItem(const TNEFStruct* message)
    : LibytnefNestedItem(message, LibytnefNestedHelper::SaveVCard(*message)) {}

LibytnefNestedTaskItem::LibytnefNestedTaskItem(const TNEFStruct* message)
    : LibytnefNestedItem(message, LibytnefNestedHelper::SaveVTask(*message)) {}

}  // namespace vantor
