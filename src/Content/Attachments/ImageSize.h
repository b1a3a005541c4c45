#pragma once
#include <optional>
#include <string_view>

namespace vantor {

struct ImageSize {
    int width = 0;
    int height = 0;
};

// The size of an image in any format gdk-pixbuf reads; nothing for bytes that are not one, and for images that
// declare more than 50 million pixels (they are not decoded).
std::optional<ImageSize> image_size_of(std::string_view bytes);

}  // namespace vantor
