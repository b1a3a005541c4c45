/*
 * Resolves action colours to RGB and loads action pictures, recoloured when a tint is given.
 * action_image fetches the resource and passes its bytes through tinted_copy, which decodes the
 * PNG, paints it and encodes it again. Both hex() and the painting use rgb_of, so text and pixels
 * agree on a colour.
 */
#include "CVTActionUIInfo.h"

#include <cmath>
#include <cstdio>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "Platform/Foundation/HsbColor.h"

namespace vantor {

namespace {
struct Rgb {
    double r, g, b;
};

// A system name takes precedence over hue, saturation and brightness; an unknown name gives black.
Rgb rgb_of(const CVTActionColor& color) {
    if (!color.system_name.empty()) {
        const std::string& n = color.system_name;
        if (n == "white") return {1, 1, 1};
        if (n == "lightGray") return {0.667, 0.667, 0.667};
        if (n == "gray") return {0.5, 0.5, 0.5};
        if (n == "red") return {1, 0.231, 0.188};
        if (n == "yellow") return {1, 0.8, 0};
        return {0, 0, 0};
    }
    auto rgb = rgb_from_hsb(color.hue, color.saturation, color.brightness);
    return {rgb.red, rgb.green, rgb.blue};
}

// Clamped before scaling so the result fits a byte. Gray's 0.5 becomes 127.5 and rounds to 128,
// hex 80.
std::uint8_t byte_of(double channel) { return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0, 1.0) * 255)); }
}  // namespace

std::string CVTActionColor::hex() const {
    auto c = rgb_of(*this);
    // Exactly "#", six digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte_of(c.r), byte_of(c.g), byte_of(c.b));
    return text;
}

CVTActionUIInfo::CVTActionUIInfo() : image(action_image("unread", std::nullopt)) {}

std::optional<CVTActionImage> action_image(const std::string& name, std::optional<CVTActionColor> tint) {
    auto image = app_resource_image(name);
    if (!image) return std::nullopt;
    if (tint) image->bytes = tinted_copy(image->bytes, *tint);
    return CVTActionImage{name, std::move(*image), tint};
}

std::shared_ptr<GBytes> tinted_copy(const std::shared_ptr<GBytes>& png, const CVTActionColor& color) {
    if (!png) return png;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    gsize size = 0;
    auto* data = static_cast<const guchar*>(g_bytes_get_data(png.get(), &size));
    bool read = gdk_pixbuf_loader_write(loader, data, size, nullptr);
    // Closed even after a failed write, as the loader requires before its release.
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    // Owned by the loader, so it is not released here.
    GdkPixbuf* source = (read && closed) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!source || gdk_pixbuf_get_width(source) == 0 || gdk_pixbuf_get_height(source) == 0) return png;

    // A new pixbuf with four bytes per pixel, which the loop's x * 4 depends on.
    g_autoptr(GdkPixbuf) copy = gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
    auto c = rgb_of(color);
    int width = gdk_pixbuf_get_width(copy), height = gdk_pixbuf_get_height(copy);
    int stride = gdk_pixbuf_get_rowstride(copy);
    guchar* pixels = gdk_pixbuf_get_pixels(copy);
    // Source-atop: the colour wherever the picture has ink, its alpha kept.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows may be padded, so they are stepped by stride, not by width * 4.
            guchar* p = pixels + y * stride + x * 4;
            p[0] = byte_of(c.r);
            p[1] = byte_of(c.g);
            p[2] = byte_of(c.b);
            // Scales the picture's own alpha: 200 with a colour alpha of 0.5 becomes 100.
            p[3] = static_cast<guchar>(p[3] * std::clamp(color.alpha, 0.0, 1.0));
        }
    }
    gchar* buffer = nullptr;
    gsize length = 0;
    if (!gdk_pixbuf_save_to_buffer(copy, &buffer, &length, "png", nullptr, nullptr)) return png;
    // The GBytes takes over the buffer and frees it with the last reference.
    return std::shared_ptr<GBytes>(g_bytes_new_take(buffer, length), g_bytes_unref);
}

}  // namespace vantor
