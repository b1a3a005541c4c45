#include "CharsetDecoding.h"

#include <unicode/ucnv.h>

#include <algorithm>

#include "Content/Text/AsciiText.h"
#include "Platform/Foundation/CResource.h"
#include <cctype>
#include <memory>

namespace vantor {

namespace {
using Converter = CResource<UConverter, ucnv_close>;

// Converts with ICU; nothing when ICU does not know the charset or the bytes break it.
bool convert(std::string_view bytes, const std::string& charset, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    Converter from(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status) || !from) return false;
    Converter to(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status) || !to) return false;
    out.assign(bytes.size() * 3 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(target - out.data()));
    return true;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        if (len == 2 && c < 0xC2) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        }
        if (len == 3) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return false;
        }
        if (len == 4) {
            unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
            if ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90)) return false;
        }
        i += len;
    }
    return true;
}

std::string text_to_utf8(std::string_view bytes, std::string_view charset) {
    std::string name = lower_ascii(charset);
    if ((name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") &&
        is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    if (!name.empty() && name != "utf-8" && name != "utf8" && convert(bytes, name, out)) return out;
    if (convert(bytes, "windows-1252", out)) return out;
    return {};
}

std::string charset_of_content_type(std::string_view content_type) {
    std::string lowered = lower_ascii(content_type);
    std::size_t pos = 0;
    while ((pos = lowered.find("charset", pos)) != std::string::npos) {
        // The parameter name must stand after ';' or white space.
        bool starts = pos > 0 && (lowered[pos - 1] == ';' || std::isspace(static_cast<unsigned char>(lowered[pos - 1])));
        std::size_t eq = lowered.find_first_not_of(" \t", pos + 7);
        if (!starts || eq == std::string::npos || lowered[eq] != '=') {
            pos += 7;
            continue;
        }
        std::size_t begin = lowered.find_first_not_of(" \t", eq + 1);
        if (begin == std::string::npos) return {};
        if (lowered[begin] == '"') {
            std::size_t end = lowered.find('"', begin + 1);
            return std::string(content_type.substr(begin + 1, (end == std::string::npos ? lowered.size() : end) - begin - 1));
        }
        std::size_t end = lowered.find_first_of("; \t", begin);
        return std::string(content_type.substr(begin, (end == std::string::npos ? lowered.size() : end) - begin));
    }
    return {};
}

}  // namespace vantor
