/*
 * Gives a sender a square picture with a letter on a colour, both derived from a key. person_icon
 * builds the key from name or mail, then tries memory, then the PNG file in the set folder, and
 * only then draws, greys if asked, and writes the file. The key also names the file and the cache
 * entry, so building it differently leaves files already written unused. set_path must come first:
 * without a folder, a picture not yet in memory is not made.
 */
#include "CVTPersonModuleIcon.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/CResource.h"

namespace vantor {

namespace {

// The system's yellow, for a key without a colour.
constexpr HsbColor yellow{0.14, 1.0, 1.0};

// Symbols such as "+", "$" or "<" are not in these classes and neither is the space, so trimming
// stops at them.
bool is_punctuation(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONNECT_PUNCTUATION:
        case G_UNICODE_DASH_PUNCTUATION:
        case G_UNICODE_CLOSE_PUNCTUATION:
        case G_UNICODE_FINAL_PUNCTUATION:
        case G_UNICODE_INITIAL_PUNCTUATION:
        case G_UNICODE_OTHER_PUNCTUATION:
        case G_UNICODE_OPEN_PUNCTUATION: return true;
        default: return false;
    }
}

// Works on whole code points from both ends and keeps inner marks: "(Ann-Lee)." gives "Ann-Lee".
// The text must be valid UTF-8, which person_icon_key checks first.
std::string trimmed_of_punctuation(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && is_punctuation(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !is_punctuation(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

// The text must be valid UTF-8 and not empty, as the first code point is read without a look at
// the length.
std::string first_character(std::string_view text, bool upper) {
    gunichar c = g_utf8_get_char(text.data());
    c = upper ? g_unichar_toupper(c) : g_unichar_tolower(c);
    char buffer[8] = {};
    // g_unichar_to_utf8 writes no terminator and returns the byte count, hence the explicit
    // length.
    return std::string(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

}  // namespace

RgbColor HsbColor::rgb() const { return rgb_from_hsb(hue, saturation, brightness); }

void CVTPersonModuleIcon::fill_colors() {
    // A colour is picked by position, so adding, removing or moving an entry gives senders other
    // colours, while PNG files already written keep the old ones. Repeated entries come up more
    // often.
    person_colors_ = {
        {0.53, 0.82, 1.00}, {0.56, 0.89, 0.64}, {0.55, 0.59, 0.49}, {0.50, 0.77, 0.71}, {0.54, 0.80, 0.98},
        {0.56, 0.48, 0.40}, {0.55, 0.59, 0.49}, {0.56, 0.85, 0.42}, {0.50, 0.51, 0.53}, {0.42, 0.32, 0.74},
        {0.33, 0.21, 0.87}, {0.49, 0.81, 0.47}, {0.54, 0.80, 0.98}, {0.50, 0.77, 0.71}, {0.44, 0.29, 0.89},
        {0.56, 0.48, 0.40}, {0.51, 0.45, 0.80}, {0.53, 0.72, 1.00}, {0.56, 0.79, 0.64}, {0.55, 0.49, 0.49},
        {0.50, 0.67, 0.71}, {0.54, 0.70, 0.98}, {0.56, 0.38, 0.40}, {0.58, 0.86, 0.39}, {0.55, 0.49, 0.49},
        {0.56, 0.75, 0.42}, {0.50, 0.41, 0.53}, {0.42, 0.22, 0.74}, {0.33, 0.11, 0.87}, {0.49, 0.71, 0.47},
        {0.54, 0.60, 0.98}, {0.50, 0.67, 0.71}, {0.44, 0.19, 0.89}, {0.56, 0.38, 0.40}, {0.01, 0.80, 0.74},
        {0.04, 0.80, 0.84}, {0.08, 0.76, 0.93}, {0.05, 0.81, 0.93}, {0.10, 0.71, 0.92}, {0.13, 0.66, 0.92},
        {0.13, 0.66, 0.92}, {0.16, 0.54, 0.48}, {0.39, 0.73, 0.45}, {0.89, 0.33, 0.84}, {0.62, 0.77, 0.59},
        {0.27, 0.47, 0.35}, {0.07, 0.71, 0.64}, {0.00, 0.76, 0.66}, {0.96, 0.77, 0.51}, {0.75, 0.42, 0.64},
        {0.69, 0.27, 0.76}, {0.07, 0.76, 0.96}, {0.85, 0.60, 0.45}, {0.97, 0.40, 0.95}, {0.45, 0.56, 0.74},
        {0.97, 0.65, 0.38}, {0.89, 0.69, 0.51}, {0.12, 0.51, 0.34}};
}

std::optional<std::string> CVTPersonModuleIcon::person_icon_key(std::string_view mail, std::string_view name,
                                                                bool bw) {
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
        !g_utf8_validate(mail.data(), static_cast<gssize>(mail.size()), nullptr)) {
        return std::nullopt;
    }
    // The mail stands in only for an empty name; a name of punctuation alone trims to nothing and
    // gives no key.
    std::string base = name.empty() ? std::string(mail) : trimmed_of_punctuation(name);
    if (base.empty()) return std::nullopt;
    // "(Ann)" gives "Ann_p_a", and "Ann_p_a_bw" for the grey one, so the two have separate files
    // and cache entries.
    std::string key = base + "_p_" + first_character(base, false);
    if (bw) key += "_bw";
    return key;
}

std::optional<std::size_t> CVTPersonModuleIcon::color_index_for_key(std::string_view key) const {
    if (key.empty() || person_colors_.empty()) return std::nullopt;
    long sum = 0;
    // The cast fixes the sign of bytes from 0x80 up, which plain char leaves to the platform: "é"
    // is -61 and -87, sum -148, and 148 % 58 is 32.
    for (char c : key) sum += static_cast<signed char>(c);
    // The key "A_p_a" sums to 464, and 464 % 58 is 0, the first colour.
    return static_cast<std::size_t>(std::labs(sum)) % person_colors_.size();
}

std::optional<HsbColor> CVTPersonModuleIcon::color_for_key(std::string_view key) const {
    if (key.empty()) return std::nullopt;
    if (!g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)) return yellow;
    auto index = color_index_for_key(key);
    if (!index) return std::nullopt;
    return person_colors_[*index];
}

std::optional<std::string> CVTPersonModuleIcon::icon_path_for_key(const std::string& key) const {
    auto folder = path();
    if (!folder) return std::nullopt;
    // The key comes from mail: a name that is no single file name gets no file.
    if (key.empty() || key.front() == '.' || key.find('/') != std::string::npos || key.size() > 200) {
        return std::nullopt;
    }
    // The limit above counts bytes: 200 and ".png" make 204, within the common 255-byte limit for
    // a file name.
    return (std::filesystem::path(*folder) / (key + ".png")).string();
}

AvatarImagePtr CVTPersonModuleIcon::draw_icon(const std::string& key) const {
    // An empty key has no colour of its own and comes out as a plain yellow square without a
    // letter.
    const auto colour = color_for_key(key).value_or(yellow).rgb();
    CResource<cairo_surface_t, cairo_surface_destroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture_side, picture_side));
    {
        CResource<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), colour.red, colour.green, colour.blue);
        cairo_paint(cr.get());
        if (!key.empty()) {
            CResource<PangoLayout, g_object_unref> layout(pango_cairo_create_layout(cr.get()));
            CResource<PangoFontDescription, pango_font_description_free> font(pango_font_description_from_string("Sans"));
            pango_font_description_set_absolute_size(font.get(), 25 * PANGO_SCALE);
            pango_layout_set_font_description(layout.get(), font.get());
            const std::string letter = first_character(key, true);
            pango_layout_set_text(layout.get(), letter.c_str(), static_cast<int>(letter.size()));
            // Pango centres within the layout width, so the layout spans the whole square; only
            // the height is centred by hand, a 30-pixel text starting at y = 5.
            pango_layout_set_width(layout.get(), picture_side * PANGO_SCALE);
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            int text_width = 0, text_height = 0;
            pango_layout_get_pixel_size(layout.get(), &text_width, &text_height);
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_move_to(cr.get(), 0, (picture_side - text_height) / 2.0);
            pango_cairo_show_layout(cr.get(), layout.get());
        }
    }
    // Pending drawing must reach the surface's memory before its bytes are read directly.
    cairo_surface_flush(surface.get());
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, picture_side, picture_side);
    if (!pixbuf) return nullptr;
    // Cairo keeps premultiplied BGRA words; gdk-pixbuf wants RGBA bytes.
    const unsigned char* from = cairo_image_surface_get_data(surface.get());
    // Both strides are asked for because rows may be padded past 40 * 4 bytes.
    const int from_stride = cairo_image_surface_get_stride(surface.get());
    guchar* to = gdk_pixbuf_get_pixels(pixbuf);
    const int to_stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < picture_side; ++y) {
        for (int x = 0; x < picture_side; ++x) {
            std::uint32_t word = *reinterpret_cast<const std::uint32_t*>(from + y * from_stride + x * 4);
            const unsigned alpha = word >> 24;
            // Undoes the premultiplying: 64 at alpha 128 becomes 64 * 255 / 128 = 127. Alpha 0
            // would divide by zero and gives 0 instead. The square is painted opaque, so here the
            // values pass unchanged.
            auto un = [alpha](unsigned value) { return alpha ? static_cast<guchar>(value * 255 / alpha) : guchar{0}; };
            guchar* p = to + y * to_stride + x * 4;
            p[0] = un((word >> 16) & 0xff);
            p[1] = un((word >> 8) & 0xff);
            p[2] = un(word & 0xff);
            p[3] = static_cast<guchar>(alpha);
        }
    }
    return std::make_shared<const AvatarImage>(pixbuf);
}

bool CVTPersonModuleIcon::write_person_icon(const std::string& file, const AvatarImage& image) {
    auto data = png_data(image);
    if (!data) {
        log_error("cannot convert person icon to png");
        return false;
    }
    std::string error;
    if (!write_file_atomically(file, *data, error)) {
        log_error("cannot write person icon " + error);
        return false;
    }
    return true;
}

void CVTPersonModuleIcon::forget_pictures() {
    std::lock_guard lock(mutex_);
    image_cache_.remove_all_objects();
}

void CVTPersonModuleIcon::set_path(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::optional<std::string> CVTPersonModuleIcon::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::optional<CVTImagePath> CVTPersonModuleIcon::person_icon(std::string_view mail, std::string_view name, bool bw) {
    auto key = person_icon_key(mail, name, bw);
    if (!key) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        // The lock ends with this block: path() takes the same non-recursive mutex, and reading or
        // drawing under it would hold up other threads. Two threads may thus draw one key at once;
        // the later entry replaces the earlier with an equal picture.
        if (auto cached = image_cache_.object_for_key(*key)) return cached;
    }
    auto file = icon_path_for_key(*key);
    if (!file) return std::nullopt;
    CVTImagePath answer{load_image_file(*file), file};
    if (!answer.image) {
        auto drawn = draw_icon(*key);
        if (bw) drawn = bw_copy(drawn);
        // A failed write is only logged; the picture is still returned and cached with the file's
        // path.
        if (drawn) write_person_icon(*file, *drawn);
        answer.image = drawn;
    }
    std::lock_guard lock(mutex_);
    image_cache_.set_object(*key, answer);
    return answer;
}

}  // namespace vantor
