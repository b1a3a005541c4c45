#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "TempHome.h"

namespace {

struct Shot {
    int drawn = 0;        // pixels that differ from the top-left corner
    double brightness = 0;  // mean of the channels, 0...255
    std::string report;     // what the gallery printed about its lists
};

Shot run_gallery(const std::string& appearance, const std::filesystem::path& png) {
    // Appended piece by piece: GCC 12 reads the temporaries of a `+` chain as out of bounds.
    std::string command = GALLERY_PATH;
    command.append(" --appearance ").append(appearance).append(" --screenshot ").append(png.string());
    int status = -1;
    GError* error = nullptr;
    gchar* out = nullptr;
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, &error);
    g_clear_error(&error);
    Shot shot;
    if (out) shot.report = out;
    g_free(out);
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

    // Each pane's lists: the table holds 10,000 rows with views only for those in sight and a margin, the
    // outline its folders, the accordion its three accounts with the first expanded.
    for (auto& [shot, name] : {std::pair<const Shot&, std::string>{light, "light"}, {dark, "dark"}}) {
        int rows = 0, views = 0, outline_rows = 0, elements = 0, expanded = -1;
        std::string format = name + ": table rows %d views %d; outline rows %d; accordion elements %d expanded %d";
        ASSERT_EQ(std::sscanf(shot.report.c_str(), format.c_str(), &rows, &views, &outline_rows, &elements, &expanded), 5)
            << shot.report;
        EXPECT_EQ(rows, 10000);
        EXPECT_GT(views, 10);
        EXPECT_LT(views, 60);
        EXPECT_EQ(outline_rows, 11);
        EXPECT_EQ(elements, 3);
        EXPECT_EQ(expanded, 0);
    }
}

}  // namespace
