#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Attachment kinds as stored in CVTAttachment.mime; 0 is unknown, 1 and 7 are never chosen.
namespace attachment_kind {
inline constexpr std::int16_t unknown = 0, image = 2, archive = 3, movie = 4, audio = 5, pdf = 6, word = 8,
                              excel = 9, powerpoint = 10, pages = 11, numbers = 12, keynote = 13, jpeg = 14, psd = 15,
                              ics = 16, asc = 17, zip = 18, csv = 19, txt = 20, png = 21, xml = 22, p7s = 23, vcs = 24,
                              rtf = 25, eml = 26, svg = 27, pkpass = 28, rfc = 29, dat = 30, vcf = 31;
bool is_image(std::int16_t kind);
bool is_calendar(std::int16_t kind);
}  // namespace attachment_kind

// True when some entry of the list ends a or ends b.
bool suffix_match(const std::vector<std::string_view>& list, std::string_view a, std::string_view b);
// The kind of the first group (in a fixed order) one of whose suffixes ends the lower-cased type or extension.
std::int16_t file_kind(std::string_view mime_type, std::string_view extension);
// PDF, audio and calendar files are always shown as attachments, never inline (type and name lower-cased).
bool forces_external(std::string_view lower_type, std::string_view lower_name);
// The extension of a file name without its dot ("" when none).
std::string path_extension(std::string_view name);

}  // namespace vantor
