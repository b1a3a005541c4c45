/*
 * Turns bytes of a named charset into UTF-8 and finds that name in a content type. Valid UTF-8 is
 * kept as it is, other known charsets go through ICU, and what remains is read as Windows-1252, so
 * undecodable input still gives text instead of an error. No state is kept between calls.
 */
#include "CharsetDecoding.h"

#include <unicode/ucnv.h>

#include <algorithm>

#include "Content/Text/HeaderText.h"
#include "Core/Utilities/AsciiText.h"
#include "Platform/Foundation/CResource.h"
#include <cctype>
#include <memory>

namespace vantor {

namespace {
using Converter = CResource<UConverter, ucnv_close>;

// Converts with ICU; false when ICU does not know the charset. Bytes the charset does not map become U+FFFD
// without an error, so a charset whose bytes may not fit (UTF-8, US-ASCII) is not given to ICU.
bool convert(std::string_view bytes, const std::string& charset, std::string& out) {
    // One status runs through all the ICU calls, which do nothing once it holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    Converter from(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status) || !from) return false;
    Converter to(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status) || !to) return false;
    // Room for three UTF-8 bytes per source byte plus a margin, so 10 bytes get 46. Output that
    // does not fit sets a failure status, and the conversion counts as failed.
    out.assign(bytes.size() * 3 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    // No pivot buffer is passed, which ICU permits only when the whole input is given in one call
    // with flush set.
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(target - out.data()));
    return true;
}
}  // namespace

namespace {
// Windows-1252 differs from ISO Latin-1 only in 0x80-0x9F.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool is_utf8_or_ascii(const std::string& name) {
    return name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
}
}  // namespace

std::string windows1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        // Only 0x80 to 0x9F need the table: 0x80 takes entry 0, the euro sign U+20AC. Any other
        // byte is its own code point.
        append_utf8(out, b >= 0x80 && b < 0xA0 ? cp1252_high[b - 0x80] : b);
    }
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Without the cast, 0xE9 could be sign-extended to a negative value instead of giving U+00E9.
    for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
    return out;
}

std::string text_to_utf8(std::string_view bytes, std::string_view charset) {
    std::string name = lower_ascii(charset);
    // A UTF-8 label is believed only if the bytes bear it out. "caf" followed by 0xE9 is not valid
    // UTF-8, so it falls through to Windows-1252 and becomes "café".
    if ((name.empty() || is_utf8_or_ascii(name)) && is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    if (!name.empty() && !is_utf8_or_ascii(name) && convert(bytes, name, out)) return out;
    return windows1252_to_utf8(bytes);
}

std::string charset_of_content_type(std::string_view content_type) {
    std::string lowered = lower_ascii(content_type);
    std::size_t pos = 0;
    while ((pos = lowered.find("charset", pos)) != std::string::npos) {
        // The parameter name must stand after ';' or white space.
        bool starts = pos > 0 && (lowered[pos - 1] == ';' || std::isspace(static_cast<unsigned char>(lowered[pos - 1])));
        std::size_t eq = lowered.find_first_not_of(" \t", pos + 7);
        if (!starts || eq == std::string::npos || lowered[eq] != '=') {
            // Steps over this "charset" and searches on, so a name such as "x-charset" does not
            // hide a real parameter further along.
            pos += 7;
            continue;
        }
        std::size_t begin = lowered.find_first_not_of(" \t", eq + 1);
        if (begin == std::string::npos) return {};
        if (lowered[begin] == '"') {
            std::size_t end = lowered.find('"', begin + 1);
            // Positions come from the lowered copy, which has the same length, but the name is cut
            // from the original and keeps its case. Without a closing quote the rest of the text
            // is taken.
            return std::string(content_type.substr(begin + 1, (end == std::string::npos ? lowered.size() : end) - begin - 1));
        }
        std::size_t end = lowered.find_first_of("; \t", begin);
        return std::string(content_type.substr(begin, (end == std::string::npos ? lowered.size() : end) - begin));
    }
    return {};
}

}  // namespace vantor
