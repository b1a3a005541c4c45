/*
 * Sorts attachments into the stored kind numbers by how their MIME type or extension ends, and
 * picks out those that must not be shown inline. file_kind lower-cases both texts and walks the
 * ordered table of suffix groups, with unknown as the answer when none fits. forces_external works
 * apart from the kinds, on plain substrings, and leaves the lower-casing to its caller.
 * path_extension gives an extension in the form file_kind takes, without the dot.
 */
#include "AttachmentKinds.h"

#include <algorithm>

#include "Core/Utilities/AsciiText.h"
#include <cctype>
#include <utility>

namespace vantor {

namespace attachment_kind {
// The kind image covers the formats without a number of their own, such as gif and tiff; psd has
// its own number and does not count as an image here.
bool is_image(std::int16_t kind) { return kind == image || kind == jpeg || kind == png || kind == svg; }
bool is_calendar(std::int16_t kind) { return kind == ics || kind == vcs; }
}  // namespace attachment_kind

namespace {
// Tested in this order: the first group that matches wins (svg before xml, so image/svg+xml with an .svg
// name is an SVG, without one an XML file).
const std::vector<std::pair<std::vector<std::string_view>, std::int16_t>>& kind_groups() {
    using namespace attachment_kind;
    // Built on the first call and then shared. The views point at string literals, which last as
    // long as the program; an entry made from a temporary string would dangle.
    static const std::vector<std::pair<std::vector<std::string_view>, std::int16_t>> groups = {
        {{"rar", "tar", "gz"}, archive},
        {{"zip"}, zip},
        {{"doc", "docx", "msword"}, word},
        {{"xls", "xlsx", "excel"}, excel},
        {{"ppt", "pptx"}, powerpoint},
        {{"pages"}, pages},
        {{"numbers"}, numbers},
        {{"keynote"}, keynote},
        {{"jpg", "jpeg"}, jpeg},
        {{"psd"}, psd},
        {{"ics"}, ics},
        {{"asc"}, asc},
        {{"csv"}, csv},
        {{"txt"}, txt},
        {{"png"}, png},
        {{"svg"}, svg},
        {{"xml"}, xml},
        {{"p7s"}, p7s},
        {{"pkpass"}, pkpass},
        {{"vcs"}, vcs},
        {{"vcf"}, vcf},
        {{"rtf"}, rtf},
        {{"eml"}, eml},
        {{"dat"}, dat},
        {{"rfc"}, rfc},
        {{"tif", "tiff", "gif", "ico", "bmp", "cur"}, image},
        {{"mov", "m4v"}, movie},
        {{"mp4", "mp3", "aif", "wav", "aiff"}, audio},
        {{"pdf"}, pdf},
    };
    return groups;
}
}  // namespace

bool suffix_match(const std::vector<std::string_view>& list, std::string_view a, std::string_view b) {
    // An empty a or b matches no suffix, so a missing type or extension leaves the decision to the
    // other one.
    return std::any_of(list.begin(), list.end(), [&](std::string_view s) { return a.ends_with(s) || b.ends_with(s); });
}

std::int16_t file_kind(std::string_view mime_type, std::string_view extension) {
    std::string type = lower_ascii(mime_type), ext = lower_ascii(extension);
    for (auto& [suffixes, kind] : kind_groups()) {
        // Type and extension are tested together for each group, so the order of the groups
        // decides when they disagree: image/jpeg with the extension dat is jpeg (14), since that
        // group comes before dat. text/plain with TXT becomes txt (20) through the extension
        // alone.
        if (suffix_match(suffixes, type, ext)) return kind;
    }
    return attachment_kind::unknown;
}

bool forces_external(std::string_view lower_type, std::string_view lower_name) {
    // Searching inside the text also catches a type with parameters, such as "text/calendar;
    // method=request", which no test of its ending would. It equally takes a name like
    // report.pdf.zip.
    return lower_type.contains("pdf") || lower_name.contains(".pdf") || lower_type.contains("audio") ||
           lower_name.contains(".mp3") || lower_type.contains("calendar") || lower_name.contains(".vcs") ||
           lower_name.contains(".ics");
}

std::string path_extension(std::string_view name) {
    // Folders are cut off first, so a dot in a folder name is not taken for an extension:
    // "v1.2/readme" gives "".
    auto slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    auto dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".profile" gives "", while "a.tar.gz"
    // gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

}  // namespace vantor
