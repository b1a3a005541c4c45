/*
 * Turns the MAPI properties of one parsed message into iCalendar text: a VTODO from SaveVTask, a
 * VEVENT from SaveVCalendar. Both build one string from top to bottom, so the order of the append
 * steps is the order of the lines, and an optional line is left out when its property is not
 * found. The small helpers decode 8-bit and Unicode values to UTF-8 before anything is appended,
 * and the vCard writer uses several of them too. No state is kept between calls.
 */
#include "LibytnefNestedHelper.h"

#include <cstdio>
#include <cstring>

#include "RtfText.h"
#include "Content/Text/CharsetDecoding.h"
#include "Content/Text/HeaderText.h"
#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {

constexpr const char* prodid_line = "PRODID:-//TNEF's Enough//TNEF's Enough//EN\n";

std::string unicode_text(const PropertyBytes& value) {
    auto text = value.c_text();
    return text_to_utf8(text, "utf-8");
}

// Continues the search after the inserted text, so a replacement that contains the searched text,
// such as "\" becoming "\\", is not matched again and the loop ends. The searched text must not be
// empty, since an empty one is found at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Writes the whole line, prefix included, or nothing when the property is absent or its time
// cannot be converted. A value of 5 March 2024, 09:07:00 with the prefix "DUE:" gives
// "DUE:20240305T090700Z".
void append_time(std::string& out, const char* prefix, const std::optional<PropertyBytes>& value) {
    if (!value) return;
    auto date = system_time_to_dtr(*value);
    if (!date) return;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04i%02i%02iT%02i%02i%02iZ\n", date->wYear, date->wMonth, date->wDay,
                  date->wHour, date->wMinute, date->wSecond);
    out += prefix;
    out += buffer;
}

void append_class_line(std::string& out, const MAPIProps& props) {
    auto value = find_user_property(props, prop_tag(pt_boolean, 0x8506));
    if (!value) return;
    // Only a first byte of exactly 1 gives PRIVATE; a property that is present with another value
    // or no bytes gives PUBLIC. Without the property there is no CLASS line at all.
    out += value->has(0) && (*value)[0] == 1 ? "CLASS:PRIVATE\n" : "CLASS:PUBLIC\n";
}

// The pieces of an attendee list: split at ";", blanks at the start of each piece dropped, the empty last
// piece kept.
template <class F>
void for_each_attendee(std::string_view list, F&& line) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = list.find(';', start);
        std::string_view piece = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        // The piece is a view into the list, so the callback must copy what it wants to keep. "a;
        // b;" calls it three times, with "a", "b" and an empty piece.
        line(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

// Bit 0 is Sunday and bit 6 Saturday; bit 7 is ignored. The mask 0x2A has bits 1, 3 and 5 set and
// gives "MO,WE,FR"; a mask of 0 gives an empty text.
std::string day_list(std::uint8_t mask) {
    static constexpr const char* days[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::string out;
    for (int bit = 0; bit < 7; ++bit) {
        if (mask & (1u << bit)) {
            if (!out.empty()) out += ",";
            out += days[bit];
        }
    }
    return out;
}

int month_of(std::uint8_t a, std::uint8_t b) {
    static constexpr std::uint8_t table[12][2] = {{0x00, 0x00}, {0x60, 0xAE}, {0xE0, 0x4B}, {0x40, 0xFA},
                                                  {0x00, 0xA3}, {0x60, 0x51}, {0x20, 0xFA}, {0x80, 0xA8},
                                                  {0xE0, 0x56}, {0xA0, 0xFF}, {0x00, 0xAE}, {0xC0, 0x56}};
    for (int m = 0; m < 12; ++m) {
        // Both bytes must match, because single values repeat between rows and one byte alone
        // would not tell the months apart. The result counts from 1; 0 means that no row matched.
        if (table[m][0] == a && table[m][1] == b) return m + 1;
    }
    return 0;
}

// The result is cut at 255 characters, which is ample for the short numeric pieces built here.
// Text from the message goes through format_with instead, which has no such limit.
std::string printf_text(const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

// Replaces only the first "%@" and does not scan the inserted text, so a "%@" or "%s" inside a
// property value comes out as it stands. A format without the marker is returned unchanged.
std::string format_with(const char* format, std::string_view argument) {
    std::string out(format);
    auto at = out.find("%@");
    if (at != std::string::npos) out.replace(at, 2, argument);
    return out;
}

std::optional<std::string> LibytnefNestedHelper::stringFromMapiProp(const MAPIProps& props, unsigned int propid) {
    // libytnef files every id from 0x8000 on as a named property: those are found only among them.
    if (propid >= 0x8000) return stringFromMapiUserProp(props, propid);
    // The 8-bit form is tried before the Unicode one, and being present is enough: an empty 8-bit
    // value still wins over a filled Unicode value.
    if (auto value = find_property(props, prop_tag(pt_string8, propid))) return variableLengthToString(*value);
    if (auto value = find_property(props, prop_tag(pt_unicode, propid))) return unicode_text(*value);
    return std::nullopt;
}

std::optional<std::string> LibytnefNestedHelper::stringFromMapiUserProp(const MAPIProps& props, unsigned int propid) {
    if (auto value = find_user_property(props, prop_tag(pt_string8, propid))) return variableLengthToString(*value);
    if (auto value = find_user_property(props, prop_tag(pt_unicode, propid))) return unicode_text(*value);
    return std::nullopt;
}

// The backslash has to be doubled first. Done later, it would also double the backslashes that the
// other replacements insert. The text "a,b;c" becomes "a\,b\;c", and a line break becomes the two
// characters "\n", which keeps the value on one line.
std::string LibytnefNestedHelper::escapeString(std::string_view text) {
    std::string out(text);
    replace_all(out, "\\", "\\\\");
    replace_all(out, "\n", "\\n");
    replace_all(out, "\r", "\\r");
    replace_all(out, ";", "\\;");
    replace_all(out, ",", "\\,");
    return out;
}

std::string LibytnefNestedHelper::variableLengthToString(const PropertyBytes& value) {
    return windows1252_to_utf8(value.c_text());
}

// A simple scan rather than an RTF parser: it keeps characters that stand directly in the
// outermost group and outside a control word. Text in deeper groups, such as a font table, is
// dropped by the depth test. The result always ends with a line break.
std::string LibytnefNestedHelper::PrintRTF(const PropertyBytes& value) {
    std::string out;
    int depth = 0;
    bool control = false;
    for (std::size_t i = 0; i < value.size; ++i) {
        char c = static_cast<char>(value[i]);
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            --depth;
            control = false;
            continue;
        }
        // A control word runs from the backslash to the next white space or closing brace. That
        // white space already counts as text, so "{\b Hi}" yields " Hi" with the leading blank,
        // followed by the final line break.
        if (c == '\\') control = true;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') control = false;
        if (depth != 1 || control) continue;
        if (c == '\n') {
            out += "\\n";
        } else if (c == ',' || c == ';') {
            out += '\\';
            out += c;
        } else if (c != '\r') {
            out += c;
        }
    }
    out += '\n';
    // Decoding happens once at the end; the scan itself compares raw bytes.
    return windows1252_to_utf8(out);
}

// Reads the recurrence value at fixed byte offsets. Byte 4 selects the frequency, and byte 6 tells
// a fixed day of the month (2) from a weekday with a position (3) in the monthly and yearly forms.
// A weekly value with 2 at byte 14, 0x14 at byte 22, 0x21 at byte 26 and 6 at byte 30 gives
// "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=6".
std::optional<std::string> LibytnefNestedHelper::PrintRrule(const PropertyBytes& r, const TNEFStruct& tnef) {
    // The fixed offsets up to 30 rely on this check, among them the direct reads of bytes 10 and
    // 11 in the yearly case.
    if (r.size < 31) return std::nullopt;
    auto byte = [&](std::size_t at) -> int { return r.has(at) ? r[at] : -1; };
    auto signed_byte = [&](std::size_t at) -> int { return r.has(at) ? static_cast<std::int8_t>(r[at]) : 0; };
    // ";COUNT=n" when the byte at `at` marks a count and the count byte is there.
    auto count = [&](std::size_t at) -> std::string {
        int mark = byte(at);
        // The count sits four bytes after its mark, so a mark at 30 needs byte 34, which the
        // minimum size does not guarantee; has() covers that case and the COUNT part is left out.
        if ((mark != 0x21 && mark != 0x22) || !r.has(at + 4)) return {};
        return printf_text(";COUNT=%d", r[at + 4]);
    };
    // Position 5 stands for the last such weekday of the period, which iCalendar writes as -1;
    // other values pass through.
    auto set_position = [&] { return byte(26) == 5 ? -1 : byte(26); };
    std::string out = "RRULE:FREQ=";
    switch (byte(4)) {
        case 0x0A: {
            out += "DAILY";
            int kind = byte(22);
            // All three kinds take their interval from a named property, but 0x23 never gets a
            // COUNT, since count() accepts only 0x21 and 0x22.
            if (kind == 0x21 || kind == 0x22 || kind == 0x23) {
                auto interval = find_user_property(tnef.MapiProperties, prop_tag(pt_i2, 0x0011));
                if (interval && interval->has(0)) out += printf_text(";INTERVAL=%d", (*interval)[0]);
                out += count(22);
            } else if (kind == 0x3E) {
                out += ";BYDAY=MO,TU,WE,TH,FR";
                out += count(26);
            }
            break;
        }
        case 0x0B:
            out += printf_text("WEEKLY;INTERVAL=%d;BYDAY=", signed_byte(14)) + day_list(static_cast<std::uint8_t>(byte(22)));
            out += count(26);
            break;
        case 0x0C:
            out += "MONTHLY";
            if (byte(6) == 2) {
                out += printf_text(";INTERVAL=%d;BYMONTHDAY=%d", signed_byte(14), signed_byte(22));
                out += count(26);
            } else if (byte(6) == 3) {
                out += ";BYDAY=" + day_list(static_cast<std::uint8_t>(byte(22))) +
                       printf_text(";BYSETPOS=%d;INTERVAL=%d", set_position(), byte(14));
                // Byte 26 holds the weekday position in this form, so the count mark is read from
                // byte 30 instead.
                out += count(30);
            }
            break;
        case 0x0D:
            out += printf_text("YEARLY;BYMONTH=%d", month_of(r[10], r[11]));
            if (byte(6) == 3) {
                out += ";BYDAY=" + day_list(static_cast<std::uint8_t>(byte(22))) + printf_text(";BYSETPOS=%d", set_position());
            } else if (byte(6) == 2) {
                out += printf_text(";BYMONTHDAY=%d", signed_byte(22));
            }
            out += count(30);
            break;
        default: break;
    }
    out += '\n';
    return out;
}

// Looks only among the ordinary properties and for the one type given. An empty value or a single
// NUL byte adds nothing, so no line with a bare label appears.
void LibytnefNestedHelper::appendProperty(std::string& out, const TNEFStruct& tnef, unsigned int proptype,
                                          unsigned int propid, const char* format) {
    auto value = find_property(tnef.MapiProperties, prop_tag(proptype, propid));
    if (!value || value->size < 1 || (value->size == 1 && (*value)[0] == 0)) return;
    if (proptype == pt_unicode) {
        out += format_with(format, unicode_text(*value));
    } else {
        out += format_with(format, variableLengthToString(*value));
    }
}

void LibytnefNestedHelper::appendUserProperty(std::string& out, const TNEFStruct& tnef, unsigned int proptype,
                                              unsigned int propid, const char* format) {
    auto value = find_user_property(tnef.MapiProperties, prop_tag(proptype, propid));
    if (!value || value->size < 1 || (value->size == 1 && (*value)[0] == 0)) return;
    out += format_with(format, proptype == pt_unicode ? unicode_text(*value) : variableLengthToString(*value));
}

// Writes the line whenever the property exists, even with an empty text, unlike appendProperty,
// which skips empty values.
void LibytnefNestedHelper::appendStringProperty(std::string& out, const TNEFStruct& tnef, unsigned int propid,
                                                const char* format) {
    if (auto text = stringFromMapiProp(tnef.MapiProperties, propid)) out += format_with(format, *text);
}

void LibytnefNestedHelper::appendUserStringProperty(std::string& out, const TNEFStruct& tnef, unsigned int propid,
                                                    const char* format) {
    // No separate lookup is needed: stringFromMapiProp sends ids from 0x8000 on to the named
    // properties by itself.
    appendStringProperty(out, tnef, propid, format);
}

// Leaves out the last byte of the value, whatever it is, since 8-bit strings are stored with a
// closing NUL. Line feeds become "=0A", and carriage returns and inner NULs are dropped: the five
// bytes of "a", CR, LF, "b", NUL give "a=0Ab".
void LibytnefNestedHelper::appendQuoted(std::string& out, const PropertyBytes& value) {
    if (value.size < 2) return;
    std::string bytes;
    for (std::size_t i = 0; i + 1 < value.size; ++i) {
        char c = static_cast<char>(value[i]);
        if (c == '\r' || c == '\0') continue;
        if (c == '\n') {
            // The run collected so far must be decoded and written before the "=0A", or the line
            // break would land ahead of its text.
            out += windows1252_to_utf8(bytes);
            bytes.clear();
            out += "=0A";
        } else {
            bytes += c;
        }
    }
    out += windows1252_to_utf8(bytes);
}

// For text that is already UTF-8. It uses the full length, with no closing byte removed, and may
// work byte by byte because CR and LF never occur inside a multi-byte UTF-8 character.
void LibytnefNestedHelper::appendQuoted(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\n') {
            out += "=0A";
        } else if (c != '\r') {
            out += c;
        }
    }
}

std::string LibytnefNestedHelper::SaveVTask(const TNEFStruct& tnef) {
    const MAPIProps& props = tnef.MapiProperties;
    std::string out = "BEGIN:VCALENDAR\n";
    out += prodid_line;
    out += "VERSION:2.0\nMETHOD:PUBLISH\nBEGIN:VTODO\n";
    std::string uid = windows1252_to_utf8(fixed_field_text(tnef.messageID, sizeof tnef.messageID));
    if (!uid.empty()) out += format_with("UID:%@\n", uid);
    if (auto organizer = find_user_property(props, prop_tag(pt_string8, 0x8122))) {
        out += format_with("ORGANIZER:%@\n", variableLengthToString(*organizer));
    }
    // This property only decides whether attendees are written; the names themselves come from the
    // named property 0x811F. A list under two bytes can hold no more than its closing NUL and is
    // skipped.
    if (find_property(props, prop_tag(pt_string8, 0x0E04))) {
        auto list = find_user_property(props, prop_tag(pt_string8, 0x811F));
        if (list && list->size >= 2) {
            for_each_attendee(variableLengthToString(*list), [&](std::string_view piece) {
                std::string name(piece);
                out += "ATTENDEE;CN=" + name + ";ROLE=REQ-PARTICIPANT:" + name + "\n";
            });
        }
    }
    if (auto subject = bytes_of(tnef.subject); subject.size > 0) {
        out += "SUMMARY:" + escapeString(variableLengthToString(subject)) + "\n";
    }
    if (auto body = bytes_of(tnef.body); body.size >= 1) {
        out += "DESCRIPTION:" + escapeString(variableLengthToString(body)) + "\n";
    } else if (auto description = find_property(props, prop_tag(pt_unicode, 0x3FD9))) {
        out += "DESCRIPTION:" + escapeString(unicode_text(*description)) + "\n";
    }
    append_time(out, "DTSTAMP:", find_property(props, prop_tag(pt_systime, 0x3007)));
    append_time(out, "DUE:", find_user_property(props, prop_tag(pt_systime, 0x8517)));
    append_time(out, "LAST-MODIFIED:", find_property(props, prop_tag(pt_systime, 0x3008)));
    append_class_line(out, props);
    out += "END:VTODO\nEND:VCALENDAR\n";
    return out;
}

std::string LibytnefNestedHelper::SaveVCalendar(const TNEFStruct& tnef) {
    const MAPIProps& props = tnef.MapiProperties;
    std::string out = "BEGIN:VCALENDAR\n";
    std::string message_class = fixed_field_text(tnef.messageClass, sizeof tnef.messageClass);
    auto dot = message_class.rfind('.');
    std::string_view last = dot == std::string::npos ? std::string_view(message_class)
                                                     : std::string_view(message_class).substr(dot);
    // The last part keeps its dot, so a class ending in ".MtgCncl" is a cancellation. A class
    // without a dot is compared whole and ends up as REQUEST.
    out += last == ".MtgCncl" ? "METHOD:CANCEL\n" : "METHOD:REQUEST\n";
    out += prodid_line;
    out += "VERSION:2.0\nBEGIN:VEVENT\n";

    auto uid = find_user_property(props, prop_tag(pt_binary, 0x0003));
    // The second id is a fallback for an absent first one. The bytes are written as two upper-case
    // hex digits each: 04 00 A1 gives "UID:0400A1".
    if (!uid) uid = find_user_property(props, prop_tag(pt_binary, 0x0023));
    if (uid) {
        out += "UID:";
        for (std::size_t i = 0; i < uid->size; ++i) out += printf_text("%02X", (*uid)[i]);
        out += "\n";
    }
    if (auto sequence = find_user_property(props, prop_tag(pt_long, 0x8201)); sequence && sequence->size >= 4) {
        std::int32_t value;
        // memcpy avoids a misaligned read, as the data pointer need not suit a 32-bit integer; the
        // size check before it guarantees the four bytes.
        std::memcpy(&value, sequence->data, 4);
        out += printf_text("SEQUENCE:%i\n", value);
    }

    std::optional<std::string> organizer;
    // The sources are tried in order and the first one present is used, even if its text is empty.
    if (auto key = find_property(props, prop_tag(pt_binary, 0x0C1D))) {
        organizer = variableLengthToString(*key);
    } else if (auto address = find_property(props, prop_tag(pt_string8, 0x0C1F))) {
        organizer = variableLengthToString(*address);
    } else if (auto unicode = find_property(props, prop_tag(pt_unicode, 0x0C1F))) {
        organizer = unicode_text(*unicode);
    }
    if (organizer) {
        auto colon = organizer->find(':');
        // Drops an address type in front of the first colon, so "SMTP:abc" becomes "abc"; a value
        // without a colon is used whole.
        std::string mail = colon == std::string::npos ? *organizer : organizer->substr(colon + 1);
        out += "ORGANIZER;CN=\"" + mail + "\":MAILTO:" + mail + "\n";
    }

    auto attendees = [&](unsigned int id, const char* role) {
        auto list = find_user_property(props, prop_tag(pt_string8, id));
        if (!list || list->size < 2) return;
        for_each_attendee(variableLengthToString(*list), [&](std::string_view piece) {
            std::string name(piece);
            out += std::string("ATTENDEE;PARTSTAT=NEEDS-ACTION;") + role + "CN=\"" + name + "\":MAILTO:" + name + "\n";
        });
    };
    // The presence of 0x823B decides the layout: separate lists of required and optional
    // attendees, or else the single list 0x8238 with everyone as required.
    if (find_user_property(props, prop_tag(pt_string8, 0x823B))) {
        attendees(0x823B, "ROLE=REQ-PARTICIPANT;RSVP=TRUE;");
        attendees(0x823C, "ROLE=OPT-PARTICIPANT;RSVP=TRUE;");
    } else {
        attendees(0x8238, "ROLE=REQ-PARTICIPANT;RSVP=TRUE;");
    }

    if (auto summary = stringFromMapiProp(props, 0x0070)) out += "SUMMARY:" + escapeString(*summary) + "\n";

    std::optional<std::string> rtf_text;
    // The compressed RTF is the preferred description. If it is absent, or decompression or text
    // extraction yields nothing, rtf_text stays unset and the plain body, then property 0x3FD9,
    // take its place.
    if (auto rtf = find_property(props, prop_tag(pt_binary, 0x1009))) {
        if (auto bytes = decompress_rtf(*rtf)) {
            if (auto text = rtf_plain_text(*bytes)) rtf_text = std::move(*text);
        }
    }
    if (rtf_text) {
        out += "DESCRIPTION;QUOTED-PRINTABLE:";
        appendQuoted(out, std::string_view(*rtf_text));
        out += "\n";
    } else if (auto body = bytes_of(tnef.body); body.size >= 1) {
        out += "DESCRIPTION:" + escapeString(variableLengthToString(body)) + "\n";
    } else if (auto description = stringFromMapiProp(props, 0x3FD9)) {
        out += "DESCRIPTION:" + escapeString(*description) + "\n";
    }

    auto location = stringFromMapiProp(props, 0x0002);
    if (!location) location = stringFromMapiProp(props, 0x8208);
    if (location) out += "LOCATION: " + *location + "\n";

    // The second id is consulted only when the first property is absent, not when its time fails
    // to convert; append_time then simply writes no line.
    auto user_time = [&](unsigned int first, unsigned int second) {
        auto value = find_user_property(props, prop_tag(pt_systime, first));
        if (!value) value = find_user_property(props, prop_tag(pt_systime, second));
        return value;
    };
    append_time(out, "DTSTART:", user_time(0x820D, 0x8516));
    append_time(out, "DTEND:", user_time(0x820E, 0x8517));
    append_time(out, "CREATED:", find_user_property(props, prop_tag(pt_systime, 0x8202)));
    append_class_line(out, props);
    if (auto recurrence = find_user_property(props, prop_tag(pt_binary, 0x8216))) {
        if (auto rule = PrintRrule(*recurrence, tnef)) out += *rule;
    }
    out += "END:VEVENT\nEND:VCALENDAR\n";
    return out;
}

}  // namespace vantor
