#include "LibytnefHelper.h"

#include <cstring>
#include <ctime>

#include "Core/Singletons/Log.h"
#include "LibytnefNestedItems.h"
#include "RtfText.h"
#include "TextEncoding.h"

namespace vantor {

namespace {

constexpr unsigned int pr_attach_data_obj = 0x3701;
constexpr std::size_t embedded_header_bytes = 16;

std::optional<std::chrono::system_clock::time_point> local_date(const dtr& d) {
    if (d.wYear == 0) return std::nullopt;
    std::tm tm{};
    tm.tm_year = d.wYear - 1900;
    tm.tm_mon = d.wMonth - 1;
    tm.tm_mday = d.wDay;
    tm.tm_hour = d.wHour;
    tm.tm_min = d.wMinute;
    tm.tm_sec = d.wSecond;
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
    if (!eight_bit) eight_bit = bytes_of(attachment.Title);
    std::string name = "Untitled Attachment";
    if (auto text = eight_bit->c_text(); !text.empty()) name = windows1252_to_utf8(text);

    auto unicode = find_property(attachment.MAPI, prop_tag(pt_unicode, 0x3707));
    if (!unicode) unicode = find_property(attachment.MAPI, prop_tag(pt_unicode, 0x3001));
    if (unicode) {
        auto text = unicode->c_text();
        if (!text.empty() && is_valid_utf8(text)) name = std::string(text);
    }
    return name;
}

}  // namespace

LibytnefHelper::LibytnefHelper(const std::filesystem::path& file) : cStringPath(file.string()) {
    initialize_quiet(tnef_);
    parseResult = TNEFParseFile(cStringPath.data(), &tnef_);
    parse();
}

LibytnefHelper::LibytnefHelper(std::span<const std::uint8_t> bytes) {
    initialize_quiet(tnef_);
    // The library reads through a non-const pointer but never writes to it.
    ByteArray copy(bytes.begin(), bytes.end());
    parseResult = copy.empty() ? YTNEF_ERROR_READING_DATA
                               : TNEFParseMemory(copy.data(), static_cast<long>(copy.size()), &tnef_);
    parse();
}

LibytnefHelper::~LibytnefHelper() {
    for (auto it = nested_.rbegin(); it != nested_.rend(); ++it) TNEFFree(it->get());
    TNEFFree(&tnef_);
}

const TNEFStruct* LibytnefHelper::embedded_message(const variableLength* value) const {
    auto it = embedded_.find(value);
    return it == embedded_.end() ? nullptr : it->second;
}

void LibytnefHelper::parse() {
    if (parseResult < 0) return;
    parse_embedded(tnef_.MapiProperties, 0);
    for (Attachment* a = tnef_.starting_attach.next; a; a = a->next) parse_embedded(a->MAPI, 0);

    if (auto sender = bytes_of(tnef_.from); sender.size >= 1) {
        from = windows1252_to_utf8(sender.c_text());
    } else if (auto address = find_property(tnef_.MapiProperties, prop_tag(pt_unicode, 0x0C1F))) {
        // libytnef hands Unicode properties over as UTF-8.
        auto text = address->c_text();
        from = is_valid_utf8(text) ? std::string(text) : windows1252_to_utf8(text);
    }
    if (auto s = bytes_of(tnef_.subject); s.size > 0) subject = windows1252_to_utf8(s.c_text());
    date = local_date(tnef_.dateSent);
    read_body();
    read_attachments();
    add_message_item(tnef_, true);
}

void LibytnefHelper::parse_embedded(const MAPIProps& props, int depth) {
    if (depth >= max_nesting_depth || !props.properties) return;
    for (unsigned int i = 0; i < props.count; ++i) {
        const MAPIProperty& property = props.properties[i];
        if ((property.id >> 16) != pr_attach_data_obj || !property.data) continue;
        for (unsigned int v = 0; v < property.count; ++v) {
            const variableLength* value = &property.data[v];
            auto bytes = bytes_of(*value);
            if (bytes.size < embedded_header_bytes || nested_.size() >= max_nested_messages) continue;
            auto nested = std::make_unique<TNEFStruct>();
            initialize_quiet(*nested);
            ByteArray stream(bytes.data + embedded_header_bytes, bytes.data + bytes.size);
            int result = TNEFParseMemory(stream.data(), static_cast<long>(stream.size()), nested.get());
            if (result != 0) {
                TNEFFree(nested.get());
                continue;
            }
            const TNEFStruct& message = *nested;
            nested_.push_back(std::move(nested));
            embedded_[value] = &message;
            parse_embedded(message.MapiProperties, depth + 1);
            for (Attachment* a = message.starting_attach.next; a; a = a->next) parse_embedded(a->MAPI, depth + 1);
        }
    }
}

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
            fileItems.push_back(std::make_unique<LibytnefFileItem>(a, attachment_name(*a),
                                                                   static_cast<std::int32_t>(data.size)));
            continue;
        }
        if (!a->MAPI.properties) continue;
        for (unsigned int i = 0; i < a->MAPI.count; ++i) {
            const MAPIProperty& property = a->MAPI.properties[i];
            if (!property.data) continue;
            for (unsigned int v = 0; v < property.count; ++v) {
                if (const TNEFStruct* nested = embedded_message(&property.data[v])) add_message_item(*nested, true);
            }
        }
    }
}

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
