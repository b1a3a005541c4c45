/*
 * Turns a TNEF file or buffer into a sender, subject, date, body and list of file items. All the
 * work happens in the constructors, so a finished reader either holds its results or has a
 * negative parseResult and none. Embedded messages are parsed first and recorded under the address
 * of the property value that held them, which is how the attachment pass finds them again. File
 * items receive pointers into the parsed structures, so they must not be used after the reader is
 * destroyed.
 */
#include "LibytnefHelper.h"

#include <cstring>
#include <ctime>

#include "FileBytes.h"

#include "Core/Singletons/Log.h"
#include "LibytnefNestedItems.h"
#include "RtfText.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/Localization.h"
#include "Store/Files/SafeFileName.h"

namespace vantor {

namespace {

constexpr unsigned int pr_attach_data_obj = 0x3701;
constexpr std::size_t embedded_header_bytes = 16;

// Reads the fields as local time. Year 2024 and month 3 become tm_year 124 and tm_mon 2, since
// std::tm counts years from 1900 and months from 0.
std::optional<std::chrono::system_clock::time_point> local_date(const dtr& d) {
    // Years beyond the clock's range (it ends in 2262), and fields out of range, are not dates.
    if (d.wYear < 1601 || d.wYear > 2200 || d.wMonth < 1 || d.wMonth > 12 || d.wDay < 1 || d.wDay > 31 ||
        d.wHour > 23 || d.wMinute > 59 || d.wSecond > 60) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = d.wYear - 1900;
    tm.tm_mon = d.wMonth - 1;
    tm.tm_mday = d.wDay;
    tm.tm_hour = d.wHour;
    tm.tm_min = d.wMinute;
    tm.tm_sec = d.wSecond;
    // A negative value lets mktime work out whether daylight saving time applied on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

// The name of a file attachment: the 8-bit long file name, display name or title, replaced by the Unicode
// long file name or display name when that reads as UTF-8.
std::string attachment_name(const Attachment& attachment) {
    std::optional<PropertyBytes> eight_bit = find_property(attachment.MAPI, prop_tag(pt_string8, 0x3707));
    if (!eight_bit) eight_bit = find_property(attachment.MAPI, prop_tag(pt_string8, 0x3001));
    // bytes_of gives a value even for an empty title, so eight_bit is set whenever it is
    // dereferenced below.
    if (!eight_bit) eight_bit = bytes_of(attachment.Title);
    std::string name = translated_file_name(N_("Untitled Attachment"));
    if (auto text = eight_bit->c_text(); !text.empty()) name = windows1252_to_utf8(text);

    auto unicode = find_property(attachment.MAPI, prop_tag(pt_unicode, 0x3707));
    if (!unicode) unicode = find_property(attachment.MAPI, prop_tag(pt_unicode, 0x3001));
    if (unicode) {
        auto text = unicode->c_text();
        // Text that is empty or not valid UTF-8 is ignored, and the 8-bit name or the default
        // stays.
        if (!text.empty() && is_valid_utf8(text)) name = std::string(text);
    }
    return name;
}

// The sender attribute is a triple: a 16-bit kind (4: a one-off address), sizes of the name and the address,
// then the name and the address ("SMTP:ann@example.com"). Its address without the type, or the bytes as
// text when they are not a triple.
std::string sender_of(const PropertyBytes& from) {
    // Low byte first: the bytes 0C 00 give 12. The size check on the next line comes before any
    // call, so offsets up to 7 are within the data.
    auto le16 = [&](std::size_t at) { return static_cast<std::size_t>(from[at] | from[at + 1] << 8); };
    if (from.size >= 8 && le16(0) == 4) {
        std::size_t name_size = le16(4), address_size = le16(6);
        if (8 + name_size + address_size <= from.size) {
            PropertyBytes address{from.data + 8 + name_size, address_size};
            std::string text = windows1252_to_utf8(address.c_text());
            if (auto colon = text.find(':'); colon != std::string::npos) text = text.substr(colon + 1);
            if (!text.empty()) return text;
        }
    }
    return windows1252_to_utf8(from.c_text());
}

}  // namespace

// The structure is initialized before the file is read, because the destructor frees it even when
// reading fails and the constructor returns early.
LibytnefHelper::LibytnefHelper(const std::filesystem::path& file) : cStringPath(file.string()) {
    initialize_quiet(tnef_);
    // Read whole, then parsed from memory with every length checked first.
    auto bytes = read_file_bytes(file, max_file_bytes);
    if (!bytes) {
        parseResult = bytes.error() == std::errc::io_error ? YTNEF_ERROR_READING_DATA : YTNEF_CANNOT_INIT_DATA;
        return;
    }
    parseResult = parse_tnef_checked(tnef_, reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    parse();
}

LibytnefHelper::LibytnefHelper(std::span<const std::uint8_t> bytes) {
    initialize_quiet(tnef_);
    // An oversized buffer is never handed to the parser; parse() then sees the negative result and
    // returns at once.
    parseResult = bytes.size() > max_file_bytes ? YTNEF_ERROR_READING_DATA
                                                : parse_tnef_checked(tnef_, bytes.data(), bytes.size());
    parse();
}

// A nested message is stored after the one that contains it, so going backwards frees inner
// messages before outer ones and the main structure last.
LibytnefHelper::~LibytnefHelper() {
    for (auto it = nested_.rbegin(); it != nested_.rend(); ++it) free_tnef(**it);
    free_tnef(tnef_);
}

// Looks up by address, not by content. Null means that the value was not parsed as a message, for
// example because it was too short or a limit was reached.
const TNEFStruct* LibytnefHelper::embedded_message(const variableLength* value) const {
    auto it = embedded_.find(value);
    return it == embedded_.end() ? nullptr : it->second;
}

void LibytnefHelper::parse() {
    if (parseResult < 0) return;
    parse_embedded(tnef_.MapiProperties, 0);
    // The list starts with a head that is no attachment itself, so the walk begins at its next
    // entry.
    for (Attachment* a = tnef_.starting_attach.next; a; a = a->next) parse_embedded(a->MAPI, 0);

    if (auto sender = bytes_of(tnef_.from); sender.size >= 1) {
        from = sender_of(sender);
    } else if (auto address = find_property(tnef_.MapiProperties, prop_tag(pt_unicode, 0x0C1F))) {
        // libytnef hands Unicode properties over as UTF-8.
        auto text = address->c_text();
        from = text_to_utf8(text, "utf-8");
    }
    if (auto s = bytes_of(tnef_.subject); s.size > 0) subject = windows1252_to_utf8(s.c_text());
    date = local_date(tnef_.dateSent);
    read_body();
    read_attachments();
    // The main message may itself be a contact, task or appointment; its item comes after those of
    // the attachments.
    add_message_item(tnef_, true);
}

// Depth 0 is the main message and its attachments; each nested message is searched one level
// deeper. The depth limit bounds the recursion, and max_nested_messages bounds the total over all
// levels.
void LibytnefHelper::parse_embedded(const MAPIProps& props, int depth) {
    if (depth >= max_nesting_depth || !props.properties) return;
    for (unsigned int i = 0; i < props.count; ++i) {
        const MAPIProperty& property = props.properties[i];
        // The property id sits in the upper 16 bits and the type in the lower: 0x3701000D shifted
        // by 16 gives 0x3701.
        if ((property.id >> 16) != pr_attach_data_obj || !property.data) continue;
        for (unsigned int v = 0; v < property.count; ++v) {
            const variableLength* value = &property.data[v];
            auto bytes = bytes_of(*value);
            if (bytes.size < embedded_header_bytes || nested_.size() >= max_nested_messages) continue;
            auto nested = std::make_unique<TNEFStruct>();
            initialize_quiet(*nested);
            int result = parse_tnef_checked(*nested, bytes.data + embedded_header_bytes, bytes.size - embedded_header_bytes);
            // A structure that failed is not yet in nested_, so the destructor would not release
            // its contents; they are freed here.
            if (result != 0) {
                free_tnef(*nested);
                continue;
            }
            // Taken before the move. Moving the pointer leaves the structure where it is, so this
            // reference and the pointer in embedded_ stay valid as nested_ grows.
            const TNEFStruct& message = *nested;
            nested_.push_back(std::move(nested));
            embedded_[value] = &message;
            parse_embedded(message.MapiProperties, depth + 1);
            for (Attachment* a = message.starting_attach.next; a; a = a->next) parse_embedded(a->MAPI, depth + 1);
        }
    }
}

// The RTF property takes precedence: when it is present the HTML property is not consulted, even
// if the RTF yields no text.
void LibytnefHelper::read_body() {
    if (auto rtf = find_property(tnef_.MapiProperties, prop_tag(pt_binary, 0x1009))) {
        if (auto rtf_bytes = decompress_rtf(*rtf)) {
            if (auto text = rtf_plain_text(*rtf_bytes)) body = std::move(*text);
        }
        return;
    }
    if (auto html = find_property(tnef_.MapiProperties, prop_tag(pt_binary, 0x1013))) {
        bodyIsHTML = true;
        bodyHTML = latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(html->data), html->size));
    }
}

void LibytnefHelper::read_attachments() {
    for (Attachment* a = tnef_.starting_attach.next; a; a = a->next) {
        if (a->RenderData.atyp != 1) continue;
        auto data = bytes_of(a->FileData);
        if (data.size > 0) {
            // An attachment with bytes of its own becomes a file item, and its properties are not
            // searched for nested messages.
            fileItems.push_back(std::make_unique<LibytnefFileItem>(a, attachment_name(*a),
                                                                   static_cast<std::int32_t>(data.size)));
            continue;
        }
        if (!a->MAPI.properties) continue;
        for (unsigned int i = 0; i < a->MAPI.count; ++i) {
            const MAPIProperty& property = a->MAPI.properties[i];
            if (!property.data) continue;
            for (unsigned int v = 0; v < property.count; ++v) {
                // Only values that parse_embedded registered give a message here; the others
                // return null and are passed over.
                if (const TNEFStruct* nested = embedded_message(&property.data[v])) add_message_item(*nested, true);
            }
        }
    }
}

// Adds an item for contacts, tasks and appointments. A message of another class, or with none,
// adds nothing.
void LibytnefHelper::add_message_item(const TNEFStruct& message, bool log_other_classes) {
    std::string message_class = fixed_field_text(message.messageClass, sizeof message.messageClass);
    if (message_class.empty()) return;
    bool appointment = message_class == "IPM.Appointment" || message_class == "IPM.Microsoft Schedule.MtgReq";
    // The class names a kind of item, never the message's content.
    if (!appointment && log_other_classes) log_verbose("messageClass = " + message_class);
    if (message_class == "IPM.Contact") {
        fileItems.push_back(std::make_unique<LibytnefNestedContactItem>(&message));
    } else if (message_class == "IPM.Task") {
        fileItems.push_back(std::make_unique<LibytnefNestedTaskItem>(&message));
    } else if (appointment) {
        fileItems.push_back(std::make_unique<LibytnefNestedAppointmentItem>(&message));
    }
}

}  // namespace vantor
