#include <gtest/gtest.h>

#include "Platform/Layers/Layer.h"

using namespace vantor::layers;

namespace {

TEST(LayerDisplay, BackingStoreStaysWithinItsCapsWhateverTheBounds) {
    struct Case {
        Size size;
        double scale;
        int max_width, max_height;
    };
    std::vector<Case> cases = {
        {{100, 50}, 2, 200, 100},        // small: drawn at its scale
        {{100000, 30}, 2, 4096, 2},      // a very long strip: the long side is capped
        {{3000, 3000}, 3, 2048, 2048},   // a large square: the pixel count is capped
    };
    for (auto& c : cases) {
        auto layer = Layer::make();
        layer->set_bounds({0, 0, c.size.width, c.size.height});
        layer->set_contents_scale(c.scale);
        layer->draw_block = [](Layer&, cairo_t* cr) { cairo_paint(cr); };
        layer->display();
        ASSERT_TRUE(layer->backing_store());
        EXPECT_LE(layer->backing_store()->pixel_width(), c.max_width) << c.size.width;
        EXPECT_LE(layer->backing_store()->pixel_height(), c.max_height) << c.size.width;
        // It still covers the whole bounds, at the lower scale.
        EXPECT_NEAR(layer->backing_store()->size().width, c.size.width, c.size.width * 0.01 + 1);
    }
}

}  // namespace
