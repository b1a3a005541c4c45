#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Platform/Layers/Image.h"

namespace vantor {

// A PNG picture as layer contents; nothing when the bytes are no PNG.
std::shared_ptr<layers::Image> png_image(std::span<const std::uint8_t> bytes);
// A picture as PNG bytes (for menu icons); empty when it cannot be written.
std::string png_bytes(const layers::Image& image);

}  // namespace vantor
