#pragma once
#include <cairo.h>

#include "Platform/Layers/Geometry.h"

namespace vantor {

// The interface's vector glyphs (menu: three bars; search: a magnifying glass), designed in a 40 × 40
// rectangle with y growing upwards and drawn in black into a cairo context at any size.
class StyleKitName {
public:
    enum class ResizingBehavior { aspect_fit = 0, aspect_fill = 1, stretch = 2, center = 3 };

    static void drawMenu(cairo_t* cr);
    static void drawMenuWithFrame(cairo_t* cr, const layers::Rect& target, ResizingBehavior resizing);
    static void drawSearch(cairo_t* cr);
    static void drawSearchWithFrame(cairo_t* cr, const layers::Rect& target, ResizingBehavior resizing);

    // Where the 40 × 40 design rectangle goes inside the target.
    static layers::Rect resizing_rect(const layers::Rect& target, ResizingBehavior resizing);
};

}  // namespace vantor
