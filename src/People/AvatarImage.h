#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "Platform/Foundation/HsbColor.h"
#include "Platform/Layers/Image.h"

namespace vantor {

// A decoded picture of the avatar system (a sender's picture, an initials square, a custom icon). Immutable once
// made, so one picture may be shared between caches and threads.
class AvatarImage {
public:
    // Takes over one reference of the pixbuf.
    explicit AvatarImage(GdkPixbuf* pixbuf) : pixbuf_(pixbuf) {}
    ~AvatarImage();
    AvatarImage(const AvatarImage&) = delete;
    AvatarImage& operator=(const AvatarImage&) = delete;

    GdkPixbuf* pixbuf() const { return pixbuf_; }
    int width() const { return gdk_pixbuf_get_width(pixbuf_); }
    int height() const { return gdk_pixbuf_get_height(pixbuf_); }

    // The picture as layer contents, at most layer_side pixels a side (the lists draw avatars 32 points wide at
    // twice the pixels). Made once, on the first call from any thread, then shared by every row that shows it.
    static constexpr int layer_side = 64;
    std::shared_ptr<layers::Image> layer_image() const;

private:
    GdkPixbuf* pixbuf_;
    mutable std::once_flag layer_once_;
    mutable std::shared_ptr<layers::Image> layer_image_;
};

using AvatarImagePtr = std::shared_ptr<const AvatarImage>;

// What a picture from outside may be before it is decoded: its bytes, and the pixels its header declares.
struct ImageLimits {
    std::size_t max_bytes = 4 * 1024 * 1024;
    std::int64_t max_pixels = 4096LL * 4096LL;
};

// The picture in bytes of any format gdk-pixbuf reads; nothing for bytes that are no picture, that are larger than
// the limits allow, or whose header declares more pixels than they allow (those are never decoded).
AvatarImagePtr decode_image(std::string_view bytes, const ImageLimits& limits = {});
// The picture of a file, with the same limits; nothing for a missing or unreadable file and for an empty picture.
AvatarImagePtr load_image_file(const std::filesystem::path& file, const ImageLimits& limits = {});

// The picture as PNG bytes; nothing when it cannot be written.
std::optional<std::string> png_data(const AvatarImage& image);
// The picture drawn into a new one of width by height pixels; a picture of another shape is stretched.
AvatarImagePtr redrawn(const AvatarImage& image, int width, int height);
// A grey copy: every pixel's luminance, alpha kept; the image itself when no copy can be made.
AvatarImagePtr bw_copy(const AvatarImagePtr& image);
// A copy whose opaque parts take the colour (red, green, blue of 0 to 1), keeping its alpha; without a colour, or
// for an image without width or height, the image itself.
AvatarImagePtr tinted_copy(const AvatarImagePtr& image, std::optional<RgbColor> color);

// Writes bytes to a file through a temporary beside it and a rename: a reader never sees half a picture.
bool write_file_atomically(const std::filesystem::path& file, std::string_view bytes, std::string& error);

}  // namespace vantor
