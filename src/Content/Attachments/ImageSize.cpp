#include "ImageSize.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

namespace vantor {

namespace {

// Images with more pixels are not decoded: their pixels alone would take hundreds of megabytes, and a header of a
// few bytes can declare them. The largest camera photos stay under it.
constexpr std::int64_t max_pixels = 50'000'000;

// Once the header gives the size: an image too large is asked for at no size, which makes the format's module
// stop with an error before it allocates anything.
void refuse_huge(GdkPixbufLoader* loader, int width, int height, gpointer) {
    if (std::int64_t{width} * height > max_pixels) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

std::optional<ImageSize> image_size_of(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(refuse_huge), nullptr);
    // Only an image that decodes counts as one.
    gboolean written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gboolean closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (!written || !closed) return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
    if (!pixbuf) return std::nullopt;
    return ImageSize{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

}  // namespace vantor
