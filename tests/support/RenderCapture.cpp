/*
 * Draws GTK widgets into a pixel buffer and answers questions about the picture, so a test can
 * check what was painted. A widget goes through a paintable and a snapshot to a render node, which
 * the renderer of its window turns into a texture that is downloaded into data. The counting
 * methods and write_png read that buffer, which stays empty when there was nothing to render.
 * Waiting for a frame is separate and goes through the widget's frame clock.
 */
#include "RenderCapture.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace vantor::test {

int Pixels::count_differing_from_corner() const {
    // The first pixel is the reference, and a picture without pixels has none to read.
    if (data.empty()) return 0;
    int count = 0;
    for (auto p : data) count += p != data[0];
    return count;
}

int Pixels::count_not_transparent() const {
    int count = 0;
    for (auto p : data) count += (p >> 24) != 0;
    return count;
}

int Pixels::count_dark_in(int x, int y, int w, int h) const {
    int count = 0;
    // Clamping both ranges to the picture keeps at() in bounds: x = -3 with w = 5 leaves columns 0
    // and 1.
    for (int row = std::max(0, y); row < std::min(height, y + h); ++row) {
        for (int column = std::max(0, x); column < std::min(width, x + w); ++column) {
            auto p = at(column, row);
            // A plain mean of the three channels: 0xff404040 gives 64 and counts, 0xff808080 gives
            // 128 and does not.
            int luminance = (int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff)) / 3;
            count += (p >> 24) > 0x80 && luminance < 0x80;
        }
    }
    return count;
}

double Pixels::edge_changed_from(const Pixels& before, int depth) const {
    if (before.width != width || before.height != height || width <= 2 * depth || height <= 2 * depth) return 0;
    int changed = 0, total = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Skips the interior. A 10 by 6 picture with depth 2 leaves out the 6 by 2 middle, so
            // total is 60 - 12 = 48.
            if (x >= depth && y >= depth && x < width - depth && y < height - depth) continue;
            ++total;
            changed += before.at(x, y) != at(x, y);
        }
    }
    return double(changed) / total;
}

Pixels render_node(GtkWidget* realized, GskRenderNode* node, int width, int height) {
    Pixels pixels;
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(realized));
    if (!renderer || !node) return pixels;
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    pixels.width = gdk_texture_get_width(texture);
    pixels.height = gdk_texture_get_height(texture);
    pixels.data.resize(size_t(pixels.width) * size_t(pixels.height));
    // The row stride of width * 4 packs the rows without gaps, which is the layout at() indexes.
    gdk_texture_download(texture, reinterpret_cast<guchar*>(pixels.data.data()), gsize(pixels.width) * 4);
    g_object_unref(texture);
    return pixels;
}

Pixels snapshot_window(GtkWindow* window) { return snapshot_widget(GTK_WIDGET(window)); }

Pixels snapshot_widget(GtkWidget* widget) {
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    // This consumes the snapshot and gives null when nothing was drawn; render_node then returns
    // empty pixels.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    Pixels pixels = render_node(widget, node, width, height);
    if (node) gsk_render_node_unref(node);
    g_object_unref(paintable);
    return pixels;
}

bool wait_for_painted_frame(GtkWidget* widget, std::chrono::milliseconds timeout) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (!clock) return false;
    int painted = 0;
    gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (painted == 0 && std::chrono::steady_clock::now() < deadline) {
        // The iteration does not block, so the deadline is still checked when no event arrives;
        // the sleep keeps the loop from spinning.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    // The handler writes to the local painted, so it must be gone before this function returns.
    g_signal_handler_disconnect(clock, handler);
    return painted > 0;
}

bool write_png(const Pixels& pixels, const std::string& path) {
    if (pixels.data.empty()) return false;
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.width, pixels.height);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixels.height; ++y) {
        // Copied row by row because cairo decides the stride of its surface.
        std::memcpy(data + y * stride, &pixels.data[size_t(y) * pixels.width], size_t(pixels.width) * 4);
    }
    // Cairo has to be told that its memory was written to directly.
    cairo_surface_mark_dirty(surface);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace vantor::test
