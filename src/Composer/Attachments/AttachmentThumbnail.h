#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vantor {

// Bounds of the decode a thumbnail may cost: larger files or pictures are refused before their pixels are read.
struct ThumbnailLimits {
    std::uintmax_t max_file_bytes = 40u << 20;
    std::int64_t max_pixels = 40'000'000;
    int max_side = 16384;
};

// The picture of an image file scaled to fit size × size, decoded in bounded steps: the header's dimensions
// are checked before any pixel is decoded, and a file that is not an image, is damaged, or exceeds the limits
// answers the reason instead. Callable from any thread.
std::expected<GdkPixbuf*, std::string> decode_bounded_thumbnail(const std::filesystem::path& file, int size,
                                                                const ThumbnailLimits& limits = {});

// Hands a picture of the file to done on the main queue: the desktop's thumbnail (cached, else made by its
// thumbnailers), else our own bounded decode of an image (both off the main thread), else the icon of the
// file's content type.
using ThumbnailLoader =
    std::function<void(const std::filesystem::path& file, int size, std::function<void(Glib::RefPtr<Gdk::Paintable>)> done)>;
void load_attachment_thumbnail(const std::filesystem::path& file, int size,
                               std::function<void(Glib::RefPtr<Gdk::Paintable>)> done);

// The icon of the file's content type at the size (a generic file icon when its type is unknown).
Glib::RefPtr<Gdk::Paintable> content_type_icon(const std::filesystem::path& file, int size);

}  // namespace vantor
