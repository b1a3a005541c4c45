/*
 * Checks how text is measured, drawn on demand, aligned and cut, and when a plain layer's draw
 * block runs. Drawing leaves an image in the backing store, and the tests count its inked pixels
 * rather than compare glyphs, so they do not hang on one font. display() is called to draw
 * outright, while display_if_needed() draws only after something has changed.
 */
#include <gtest/gtest.h>

#include "Platform/Layers/TextLayer.h"

using namespace vantor::layers;

namespace {

// Counts pixels whose alpha, the top byte of each 32-bit value, is not zero, so faint glyph edges
// count too. Rows are found through the stride in bytes, since a row may be longer than its
// pixels.
int inked_pixels(const Image& image) {
    auto* surface = image.surface();
    int count = 0, stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.pixel_height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < image.pixel_width(); ++x) count += (row[x] >> 24) != 0;
    }
    return count;
}

TEST(TextLayer, MeasuresPlainAndAttributedText) {
    auto text = TextLayer::make();
    EXPECT_EQ(text->preferred_size(), Size(0, 0));
    text->set_string("Inbox");
    text->set_font_size(13);
    Size small = text->preferred_size();
    EXPECT_GT(small.width, 20);
    EXPECT_GT(small.height, 10);
    text->set_font_size(26);
    Size large = text->preferred_size();
    // Twice the font size should give about twice the width; 1.7 leaves room for rounding and
    // hinting.
    EXPECT_GT(large.width, small.width * 1.7);

    text->set_attributed_markup("<b>Inbox</b> <i>3</i>");
    // Markup replaces the plain string, so the two are not held side by side.
    EXPECT_FALSE(text->string());
    EXPECT_GT(text->preferred_size().width, large.width);
    text->set_attributed_markup("<b>unclosed");  // bad markup shows as text rather than nothing
    EXPECT_GT(text->preferred_size().width, 0);
}

TEST(TextLayer, DisplaysOnDemandAtItsContentsScale) {
    auto text = TextLayer::make();
    text->set_frame({0, 0, 80, 20});
    text->set_string("Hello");
    text->set_contents_scale(2);
    text->display_if_needed();
    ASSERT_TRUE(text->backing_store());
    // The width of 80 at a scale of 2 gives 160 pixels.
    EXPECT_EQ(text->backing_store()->pixel_width(), 160);
    EXPECT_GT(inked_pixels(*text->backing_store()), 20);
    auto first = text->backing_store();
    text->display_if_needed();
    // Compares the stores themselves, not their pixels: a redraw puts a new one in place, as the
    // last check shows.
    EXPECT_EQ(text->backing_store(), first);  // nothing changed: not drawn again
    text->set_string("Bye");
    text->display_if_needed();
    EXPECT_NE(text->backing_store(), first);
}

// Text that fits is laid out once and placed by its alignment; text that does not fit is cut at the width.
TEST(TextLayer, AlignsFittingTextAndTruncatesTheRest) {
    auto text = TextLayer::make();
    text->set_frame({0, 0, 200, 20});
    text->set_string("Hi");
    text->set_alignment_mode(TextAlignment::right);
    text->display();
    auto& image = *text->backing_store();
    // Counts ink in the columns from x0 up to but not including x1. The range is not checked
    // against the image, so x1 must not exceed its pixel width.
    auto ink_in = [&](int x0, int x1) {
        int n = 0;
        auto* data = cairo_image_surface_get_data(image.surface());
        int stride = cairo_image_surface_get_stride(image.surface());
        for (int y = 0; y < image.pixel_height(); ++y)
            for (int x = x0; x < x1; ++x) n += (reinterpret_cast<uint32_t*>(data + y * stride)[x] >> 24) != 0;
        return n;
    };
    EXPECT_EQ(ink_in(0, 150), 0);
    EXPECT_GT(ink_in(150, 200), 0);
    double natural_width = text->preferred_size().width;
    // The free space all goes to the left of right-aligned text.
    EXPECT_NEAR(text->alignment_offset(), 200 - natural_width, 0.01);

    text->set_string("A line far too long to fit into a layer this narrow");
    text->set_truncation_mode(TextTruncation::end);
    text->set_frame({0, 0, 80, 20});
    PangoLayout* layout = text->layout_for_bounds();
    EXPECT_TRUE(pango_layout_is_ellipsized(layout));
    // The alignment is still right, but cut text takes up the whole width and leaves no space to
    // shift it by.
    EXPECT_EQ(text->alignment_offset(), 0);
}

TEST(Layer, DrawBlockRunsOnlyWhenDisplayIsNeeded) {
    auto layer = Layer::make();
    layer->set_frame({0, 0, 10, 10});
    int draws = 0;
    layer->draw_block = [&](Layer&, cairo_t* cr) {
        ++draws;
        cairo_paint(cr);
    };
    // A new layer needs display, so the first call draws and the second finds nothing to do.
    layer->display_if_needed();
    layer->display_if_needed();
    EXPECT_EQ(draws, 1);
    layer->set_needs_display();
    layer->display_if_needed();
    EXPECT_EQ(draws, 2);
    // cairo_paint fills the whole surface with the opaque default source, so all 10 * 10 pixels
    // are inked.
    EXPECT_EQ(inked_pixels(*layer->backing_store()), 100);
}

}  // namespace
