#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::test {

// Pixels of a rendered node, as 0xAARRGGBB, read back through the renderer of a realized window.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> data;
    uint32_t at(int x, int y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }
    // Pixels that differ from the colour of the top-left corner.
    int count_differing_from_corner() const;
    int count_not_transparent() const;
};

Pixels render_node(GtkWidget* realized, GskRenderNode* node, int width, int height);
// The whole window drawn as it is now.
Pixels snapshot_window(GtkWindow* window);
// Writes the pixels as a PNG file; false when there are none or the file cannot be written.
bool write_png(const Pixels& pixels, const std::string& path);

}  // namespace vantor::test
