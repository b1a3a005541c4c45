#include "ImageSize.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vantor {

std::optional<ImageSize> image_size_of(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    gboolean written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gboolean closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (!written || !closed) return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
    if (!pixbuf) return std::nullopt;
    return ImageSize{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

}  // namespace vantor
