#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "TempHome.h"

namespace {

struct Shot {
    int drawn = 0;        // pixels that differ from the top-left corner
    double brightness = 0;  // mean of the channels, 0...255
};

Shot run_gallery(const std::string& appearance, const std::filesystem::path& png) {
    // Appended piece by piece: GCC 12 reads the temporaries of a `+` chain as out of bounds.
    std::string command = GALLERY_PATH;
    command.append(" --appearance ").append(appearance).append(" --screenshot ").append(png.string());
    int status = -1;
    GError* error = nullptr;
    g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error);
    g_clear_error(&error);
    Shot shot;
    if (status != 0) return shot;
    auto* surface = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return shot;
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    auto* data = cairo_image_surface_get_data(surface);
    uint32_t corner = *reinterpret_cast<uint32_t*>(data);
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            shot.drawn += row[x] != corner;
            sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
        }
    }
    shot.brightness = sum / (3.0 * width * height);
    cairo_surface_destroy(surface);
    return shot;
}

TEST(Gallery, DrawsEveryControlInBothAppearances) {
    vantor::test::TempDir dir;
    Shot light = run_gallery("light", dir.path() / "light.png");
    Shot dark = run_gallery("dark", dir.path() / "dark.png");
    EXPECT_GT(light.drawn, 5000);
    EXPECT_GT(dark.drawn, 5000);
    EXPECT_LT(dark.brightness + 40, light.brightness);  // the dark pane is clearly darker
    Shot both = run_gallery("both", dir.path() / "both.png");
    EXPECT_GT(both.drawn, light.drawn);
}

}  // namespace
