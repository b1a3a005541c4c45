/*
 * Turns text from outside, such as a name in mail or a translation, into one usable file name, and
 * joins names to folders. safe_file_name strips bidirectional controls first, then takes the base
 * name, blanks control characters, rejects names with nothing left and shortens long ones through
 * utf8_prefix. translated_file_name runs its text through the same steps. join_inside does no
 * cleaning: it throws on a name that is_safe_component refuses.
 */
#include "SafeFileName.h"

#include <algorithm>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

std::string utf8_prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[cut] is in range because the text is longer than limit. Stepping back over continuation
    // bytes lands on a character's first byte: "aé" is 61 C3 A9, so limit 2 moves cut from 2 to 1
    // and gives "a".
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string without_bidi_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Reads past the end give 0, so a sequence cut off at the end of the text matches nothing
        // and is copied as it is.
        auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
        // U+061C; U+200E and U+200F; U+202A to U+202E; U+2066 to U+2069, as UTF-8.
        bool arabic_mark = byte(i) == 0xd8 && byte(i + 1) == 0x9c;
        bool general = byte(i) == 0xe2 && ((byte(i + 1) == 0x80 && (byte(i + 2) == 0x8e || byte(i + 2) == 0x8f ||
                                                                    (byte(i + 2) >= 0xaa && byte(i + 2) <= 0xae))) ||
                                           (byte(i + 1) == 0x81 && byte(i + 2) >= 0xa6 && byte(i + 2) <= 0xa9));
        if (arabic_mark) {
            i += 1;
        } else if (general) {
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string safe_file_name(std::string_view whole) {
    // name and base below are views into this string, so it must outlive them.
    std::string cleaned = without_bidi_controls(whole);
    std::string_view name = cleaned;
    auto slash = name.rfind('/');
    std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::string out;
    out.reserve(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        auto c = static_cast<unsigned char>(base[i]);
        if (c == 0) continue;
        // Control characters (C0, DEL, and C1 written as UTF-8) would reach a terminal or a log line as
        // they stand: each becomes a blank.
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
        } else if (c == 0xc2 && i + 1 < base.size() && static_cast<unsigned char>(base[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(base[i + 1]) <= 0x9f) {
            out += ' ';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    // Tested after the cleaning, since dropping the NUL from ".", NUL, "." leaves "..".
    if (out == "." || out == ".." || out.find_first_not_of(' ') == std::string::npos) return {};
    if (out.size() > max_file_name_bytes) {
        auto dot = out.rfind('.');
        std::string extension;
        // A dot in first place, or a tail over 16 bytes with its dot, does not count as an
        // extension. A 300-byte ASCII name ending in ".pdf" keeps 251 bytes of stem plus 4, which
        // makes 255.
        if (dot != std::string::npos && dot > 0 && out.size() - dot <= 16) extension = out.substr(dot);
        std::string stem = out.substr(0, out.size() - extension.size());
        out = utf8_prefix(stem, max_file_name_bytes - extension.size()) + extension;
    }
    return out;
}

std::string translated_file_name(const char* english) {
    std::string text = _(english);
    std::replace(text.begin(), text.end(), '/', '-');
    std::replace(text.begin(), text.end(), '\\', '-');
    auto name = safe_file_name(text);
    auto first = name.find_first_not_of(". ");
    return first == std::string::npos ? std::string(english) : name.substr(first);
}

bool is_safe_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::filesystem::path join_inside(const std::filesystem::path& folder, const std::string& name) {
    if (!is_safe_component(name)) throw CVTError(path_error::invalid_path);
    auto base = folder.lexically_normal();
    if (!base.has_filename()) base = base.parent_path();  // "a/b/" is the folder "a/b"
    auto joined = (base / name).lexically_normal();
    // Compares the normalized text only; the disk is not consulted.
    if (joined.parent_path() != base) throw CVTError(path_error::invalid_path);
    return joined;
}

}  // namespace vantor
