#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Platform/Layers/PngImage.h"

namespace vantor {

class CVTFolder;

// The folder's icon of its type, filled with the colour where the picture has ink, at size points.
std::shared_ptr<layers::Image> tinted_folder_icon(const CVTFolder& folder, layers::Color color, double size);

}  // namespace vantor
