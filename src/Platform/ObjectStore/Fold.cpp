/*
 * Turns text into a key that ignores case and diacritics. Pure ASCII takes a short path that
 * lowercases bytes without calling ICU; other text is decomposed, stripped of marks, case-folded
 * and recomposed.
 */
#include "Fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vantor::os {

std::string fold_text(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (auto& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizers, or when decomposing fails, the text comes back unfolded instead of
    // raising an error.
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // "É" decomposes to E plus U+0301, and the mark is dropped; "ø" has no decomposition and
        // stays.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // A code point above U+FFFF fills two UTF-16 units.
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) composed = stripped;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace vantor::os
