#include "ImageSize.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>

namespace vantor {

namespace {

// Images with more pixels are not decoded: their pixels alone would take hundreds of megabytes, and a header of a
// few bytes can declare them. The largest camera photos stay under it.
constexpr std::int64_t max_pixels = 50'000'000;

// The size the image's header declares, read without decoding its pixels: once the loader knows the size it is
// asked for an image of none, which makes the format's module stop before it allocates anything.
std::optional<ImageSize> declared_size(std::string_view bytes) {
    struct Declared {
        ImageSize size;
        bool known = false;
    } declared;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    auto on_size = +[](GdkPixbufLoader* l, int width, int height, gpointer data) {
        *static_cast<Declared*>(data) = {{width, height}, true};
        gdk_pixbuf_loader_set_size(l, 0, 0);
    };
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size), &declared);
    constexpr std::size_t chunk = 4096;
    for (std::size_t at = 0; at < bytes.size() && !declared.known; at += chunk) {
        auto n = std::min(chunk, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, nullptr)) break;
    }
    gdk_pixbuf_loader_close(loader, nullptr);  // fails for the image stopped on purpose
    if (!declared.known) return std::nullopt;
    return declared.size;
}

}  // namespace

std::optional<ImageSize> image_size_of(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    auto declared = declared_size(bytes);
    if (!declared || declared->width <= 0 || declared->height <= 0 ||
        std::int64_t{declared->width} * declared->height > max_pixels) {
        return std::nullopt;
    }
    // Only an image that decodes counts as one.
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    gboolean written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gboolean closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (!written || !closed) return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
    if (!pixbuf) return std::nullopt;
    return ImageSize{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

}  // namespace vantor
