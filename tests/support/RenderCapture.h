#pragma once
#include <gtk/gtk.h>

#include <chrono>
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
    // Opaque pixels darker than mid grey (drawn text) inside a rectangle.
    int count_dark_in(int x, int y, int width, int height) const;
    // The share of the edge, `depth` pixels deep, that differs from an earlier picture of the same size (0 when
    // the sizes differ): a focus ring changes all of it.
    double edge_changed_from(const Pixels& before, int depth = 2) const;
};

Pixels render_node(GtkWidget* realized, GskRenderNode* node, int width, int height);
// The whole window drawn as it is now.
Pixels snapshot_window(GtkWindow* window);
// A widget with its own surface (a window, a popover) drawn as it is now.
Pixels snapshot_widget(GtkWidget* native);
// What the X server shows of a mapped widget now (what the user sees), read back from the screen; none when
// the widget is not on an X display.
Pixels screen_pixels(GtkWidget* widget);
// Has the widget's window paint a frame and waits until it has (true) or the time is up: what was queued to
// draw is then on screen, and nothing more.
bool wait_for_painted_frame(GtkWidget* widget, std::chrono::milliseconds timeout);
// Writes the pixels as a PNG file; false when there are none or the file cannot be written.
bool write_png(const Pixels& pixels, const std::string& path);

}  // namespace vantor::test
