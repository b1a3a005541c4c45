#include <gtest/gtest.h>

#include "Platform/Layers/Image.h"
#include "ViewKit/Glyphs/StyleKitName.h"

using namespace vantor;
using R = StyleKitName::ResizingBehavior;

namespace {

TEST(Glyphs, ResizedRectangles) {
    struct Case {
        layers::Rect target;
        R resizing;
        layers::Rect expected;
    } cases[] = {
        {{0, 0, 40, 40}, R::stretch, {0, 0, 40, 40}},
        {{5, 5, 0, 0}, R::aspect_fill, {0, 0, 40, 40}},  // empty target: the design rectangle
        {{0, 0, 80, 40}, R::aspect_fit, {20, 0, 40, 40}},
        {{0, 0, 80, 40}, R::aspect_fill, {0, -20, 80, 80}},
        {{0, 0, 80, 40}, R::stretch, {0, 0, 80, 40}},
        {{10, 10, 80, 40}, R::center, {30, 10, 40, 40}},
        {{0, 0, -40, 20}, R::aspect_fit, {-30, 0, 20, 20}},  // scales are taken as magnitudes
    };
    for (auto& c : cases) EXPECT_EQ(StyleKitName::resizing_rect(c.target, c.resizing), c.expected) << int(c.resizing);
}

uint8_t alpha_at(const layers::Image& image, int x, int y) {
    auto* data = cairo_image_surface_get_data(image.surface());
    int stride = cairo_image_surface_get_stride(image.surface());
    return reinterpret_cast<uint32_t*>(data + y * stride)[x] >> 24;
}

TEST(Glyphs, MenuBarsAndSearchRingLandWhereDesigned) {
    auto menu = layers::Image::draw({40, 40}, 1, [](cairo_t* cr) { StyleKitName::drawMenu(cr); });
    // Design y grows upwards: the bar at y 6...7.71 is near the bottom of the image (rows 32...34).
    EXPECT_EQ(alpha_at(*menu, 20, 33), 255);
    EXPECT_EQ(alpha_at(*menu, 20, 19), 255);
    EXPECT_EQ(alpha_at(*menu, 20, 5), 255);
    EXPECT_EQ(alpha_at(*menu, 20, 12), 0);
    EXPECT_EQ(alpha_at(*menu, 1, 33), 0);

    auto search = layers::Image::draw({80, 80}, 1, [](cairo_t* cr) {
        StyleKitName::drawSearchWithFrame(cr, {0, 0, 80, 80}, R::stretch);
    });
    EXPECT_EQ(alpha_at(*search, 35, 35), 0);    // inside the lens: the ring is hollow
    EXPECT_GT(alpha_at(*search, 35, 7), 100);   // the top of the ring (design y ≈ 36.1)
    EXPECT_GT(alpha_at(*search, 68, 70), 100);  // the handle towards the lower right
    EXPECT_EQ(alpha_at(*search, 8, 72), 0);     // nothing in the lower left
}

}  // namespace

namespace {

TEST(Glyphs, ZeroSizeTargetDrawsNothingAndLeavesTheContextUsable) {
    for (layers::Rect target : {layers::Rect{5, 5, 0, 0}, layers::Rect{0, 0, 0, 30}, layers::Rect{0, 0, 30, 0}}) {
        auto image = layers::Image::draw({40, 40}, 1, [&](cairo_t* cr) {
            StyleKitName::drawMenuWithFrame(cr, target, R::aspect_fit);
            StyleKitName::drawSearchWithFrame(cr, target, R::aspect_fit);
            EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
            // The caller goes on drawing in the same context.
            cairo_rectangle(cr, 0, 0, 2, 2);
            cairo_fill(cr);
        });
        EXPECT_EQ(alpha_at(*image, 20, 33), 0) << target.size.width;  // no menu bar
        EXPECT_EQ(alpha_at(*image, 1, 1), 255) << target.size.width;   // the caller's own square
    }
}

}  // namespace
