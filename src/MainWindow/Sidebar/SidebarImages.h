#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "Platform/Layers/Image.h"

namespace vantor {

class CVTFolder;

// A PNG picture as layer contents; nothing when the bytes are no PNG.
std::shared_ptr<layers::Image> png_image(std::span<const std::uint8_t> bytes);
// The folder's icon of its type, filled with the colour where the picture has ink, at size points.
std::shared_ptr<layers::Image> tinted_folder_icon(const CVTFolder& folder, layers::Color color, double size);

}  // namespace vantor
