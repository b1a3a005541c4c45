#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Ytnef.h"

namespace vantor {

// Text of messages nested in TNEF files: iCalendar for appointments and tasks, vCard 2.1 for contacts,
// and the small text helpers they share. Every property is read within its stored size; Unicode values
// (which libytnef hands over as UTF-8) are read as UTF-8, 8-bit values as Windows-1252.
struct LibytnefNestedHelper {
    static std::optional<std::string> stringFromMapiProp(const MAPIProps& props, unsigned int propid);
    static std::optional<std::string> stringFromMapiUserProp(const MAPIProps& props, unsigned int propid);
    static std::string escapeString(std::string_view text);
    // The 8-bit rule: bytes up to the size or the first NUL, as Windows-1252.
    static std::string variableLengthToString(const PropertyBytes& value);
    static std::string PrintRTF(const PropertyBytes& value);
    static std::optional<std::string> PrintRrule(const PropertyBytes& recurrence, const TNEFStruct& tnef);

    static void appendProperty(std::string& out, const TNEFStruct& tnef, unsigned int proptype, unsigned int propid,
                               const char* format);
    static void appendUserProperty(std::string& out, const TNEFStruct& tnef, unsigned int proptype,
                                   unsigned int propid, const char* format);
    static void appendStringProperty(std::string& out, const TNEFStruct& tnef, unsigned int propid, const char* format);
    static void appendUserStringProperty(std::string& out, const TNEFStruct& tnef, unsigned int propid,
                                         const char* format);
    static void appendQuoted(std::string& out, const PropertyBytes& value);
    static void appendQuoted(std::string& out, std::string_view text);

    static std::string SaveVTask(const TNEFStruct& tnef);
    static std::string SaveVCalendar(const TNEFStruct& tnef);
    static std::string SaveVCard(const TNEFStruct& tnef);
};

// format with its one "%@" replaced by the argument (the formats here carry exactly one).
std::string format_with(const char* format, std::string_view argument);

}  // namespace vantor
