#pragma once
// libytnef's headers carry no extern "C" guard and lean on <stdio.h> and <stddef.h> being included first;
// this is the one place that includes them. Their BYTE/WORD/DWORD macros are dropped afterwards so they
// cannot leak into other code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <ytnef.h>
#include <tnef-errors.h>
}

#undef BYTE
#undef WORD
#undef DWORD
#undef ULONG
#undef DDWORD

namespace vantor {

// MAPI property types.
inline constexpr unsigned int pt_i2 = 0x0002;
inline constexpr unsigned int pt_long = 0x0003;
inline constexpr unsigned int pt_boolean = 0x000B;
inline constexpr unsigned int pt_string8 = 0x001E;  // text in the message's code page
inline constexpr unsigned int pt_unicode = 0x001F;  // UTF-16 in the file; libytnef hands it over as UTF-8
inline constexpr unsigned int pt_systime = 0x0040;
inline constexpr unsigned int pt_binary = 0x0102;

// PROP_TAG of the library, typed.
constexpr unsigned int prop_tag(unsigned int type, unsigned int id) { return (id << 16) | type; }

// A property value as a bounded view: never more than its stored size, never a null pointer with bytes.
struct PropertyBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    std::uint8_t operator[](std::size_t i) const { return data[i]; }
    bool has(std::size_t index) const { return index < size; }
    // The bytes up to the size or the first NUL, whichever comes first.
    std::string_view c_text() const;
};

PropertyBytes bytes_of(const variableLength& value);
// MAPIFindProperty / MAPIFindUserProp, with MAPI_UNDEFINED and empty lists turned into nothing.
std::optional<PropertyBytes> find_property(const MAPIProps& props, unsigned int tag);
std::optional<PropertyBytes> find_user_property(const MAPIProps& props, unsigned int tag);

// A C string field of fixed capacity (messageClass, messageID), read without running past its end.
std::string fixed_field_text(const char* field, std::size_t capacity);

// A TNEF structure set up for reading with the library's diagnostics off (TNEFInitialize leaves Debug unset,
// and any level above 0 prints the message's fields to standard output).
void initialize_quiet(TNEFStruct& tnef);
// TNEFParseMemory after checking every attribute's length against the bytes that follow it (the library
// allocates whatever length an attribute claims before it reads). 0, or a negative library code.
int parse_tnef_checked(TNEFStruct& tnef, const std::uint8_t* bytes, std::size_t size);

// TNEFFree, and the fields of the first attachment record that it leaves behind (a title or properties
// given before any attachment started).
void free_tnef(TNEFStruct& tnef);

// A system-time (FILETIME) value as a date of years 1601 to 9999, none otherwise. Done here rather than with
// MAPISysTimetoDTR, which puts the first day of each month on the last day of the month before (or day 32)
// and loops for millions of years over large values.
std::optional<dtr> system_time_to_dtr(const PropertyBytes& value);

}  // namespace vantor

namespace vantor {

// The RTF bytes of a PR_RTF_COMPRESSED value, or none when the value is not compressed RTF or is damaged.
// Sizes are checked before the library is called (its uncompressed form copies the declared length
// unchecked, and a truncated stream makes it read past the end), and the library works on a padded copy.
std::optional<std::string> decompress_rtf(const PropertyBytes& value);

}  // namespace vantor
