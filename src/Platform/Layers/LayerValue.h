#pragma once
#include <optional>
#include <variant>

#include "Geometry.h"

namespace vantor::layers {

// The value of an animatable property. An absent colour (no background) animates as clear.
using LayerValue = std::variant<double, Point, Rect, Color, Transform, std::optional<Color>>;

// The value between from and to at progress t (0...1); values of different kinds jump at the end.
LayerValue interpolate(const LayerValue& from, const LayerValue& to, double t);

}  // namespace vantor::layers
