// TNEF bytes through the reader, every item it makes, and the calendar and card writers over the file's
// message and every embedded one, whatever their class.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Content/Raw/LibytnefHelper.h"
#include "Content/Raw/LibytnefNestedHelper.h"
#include "Content/Raw/RtfText.h"

using namespace vantor;

namespace {
void write_texts(const TNEFStruct& message) {
    LibytnefNestedHelper::SaveVCalendar(message);
    LibytnefNestedHelper::SaveVTask(message);
    LibytnefNestedHelper::SaveVCard(message);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LibytnefHelper reader{std::span<const std::uint8_t>(data, size)};
    for (const auto& item : reader.fileItems) {
        item->fileName();
        item->fileSizeAsString();
        item->fileData();
    }
    if (reader.parseResult == 0) {
        write_texts(reader.tnefStruct());
        for (const auto& nested : reader.nested_messages()) write_texts(*nested);
    }
    // The same bytes as an RTF document and as a recurrence blob.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    rtf_plain_text(text);
    PropertyBytes bytes{data, size};
    LibytnefNestedHelper::PrintRTF(bytes);
    LibytnefNestedHelper::PrintRrule(bytes, reader.tnefStruct());
    decompress_rtf(bytes);
    return 0;
}
