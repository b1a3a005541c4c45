/*
 * Draws layer trees through a real GTK window and compares the resulting pixels. The fixture shows
 * one host of 120 by 100 with a white root, and its frame() asks the host for a render node and
 * turns that into pixels without waiting for the screen. The tests that depend on real frames spin
 * the main loop until a condition holds or a time limit passes. Layers are set up under a
 * ScopedTransaction with actions disabled where an implicit animation would blur the expected
 * colours.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Layers/TextLayer.h"
#include "Platform/Layers/Transaction.h"
#include "Platform/Layers/ui/LayerHostWidget.h"
#include "RenderCapture.h"

using namespace vantor;
using namespace vantor::layers;
using namespace std::chrono_literals;

namespace {

class HostWidget : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void SetUp() override {
        // The window is owned by the test and deleted in TearDown, while the host is managed and
        // goes with its parent.
        window = new Gtk::Window();
        window->set_default_size(120, 100);
        host = Gtk::make_managed<LayerHostWidget>();
        window->set_child(*host);
        root->set_background_color(Color::rgb(1, 1, 1));
        host->set_root_layer(root);
        window->present();
        // The size arrives only once the main loop has run. Rendering before that would use a host
        // without its width.
        ASSERT_TRUE(main_queue::spin_until([&] { return host->get_width() == 120; }, 5s));
    }
    void TearDown() override {
        window->destroy();
        delete window;
    }
    test::Pixels frame() {
        GskRenderNode* node = host->render_frame(AnimationClock::now());
        auto pixels = test::render_node(GTK_WIDGET(host->gobj()), node, 120, 100);
        // render_frame hands over a reference, which is released here once the pixels are taken.
        // The node can be null, so it is checked first.
        if (node) gsk_render_node_unref(node);
        return pixels;
    }

    Gtk::Window* window = nullptr;
    LayerHostWidget* host = nullptr;
    LayerPtr root = Layer::make();
};

LayerPtr box(Rect frame, Color color) {
    auto layer = Layer::make();
    layer->set_frame(frame);
    layer->set_background_color(color);
    return layer;
}

TEST_F(HostWidget, DrawsBackgroundsOpacityClipsBordersAndSkipsHiddenLayers) {
    ScopedTransaction quiet(true);
    auto red = box({10, 10, 20, 20}, Color::rgb(1, 0, 0));
    auto faded = box({40, 10, 20, 20}, Color::rgb(0, 0, 1));
    faded->set_opacity(0.5);
    auto hidden = box({70, 10, 20, 20}, Color::rgb(0, 1, 0));
    hidden->set_hidden(true);
    auto clip = box({10, 50, 20, 20}, Color::rgb(0, 0, 0));
    clip->set_masks_to_bounds(true);
    clip->add_sublayer(box({10, 10, 40, 40}, Color::rgb(0, 1, 0)));  // spills out to the right unless clipped
    auto framed = Layer::make();
    framed->set_frame({70, 50, 20, 20});
    framed->set_border_width(2);
    framed->set_border_color(Color::rgb(1, 0, 0));
    for (auto& l : {red, faded, hidden, clip, framed}) root->add_sublayer(l);

    auto p = frame();
    ASSERT_EQ(p.width, 120);
    EXPECT_EQ(p.at(20, 20), 0xFFFF0000u);
    EXPECT_EQ(p.at(5, 5), 0xFFFFFFFFu);
    // Pixels are packed as alpha, red, green, blue from the top byte down. Half blue over white
    // keeps blue at 255 and brings red to about 128, with a small tolerance for rounding.
    uint32_t blended = p.at(50, 20);  // half blue over white
    EXPECT_NEAR(int(blended & 0xFF), 255, 2);
    EXPECT_NEAR(int((blended >> 16) & 0xFF), 128, 3);
    EXPECT_EQ(p.at(80, 20), 0xFFFFFFFFu);
    // The green sublayer covers x 20 to 60 and y 60 to 100 in the root, while its clipping parent
    // ends at x 30 and y 70. So 25,65 is green and 35,65, though inside the sublayer, stays white.
    EXPECT_EQ(p.at(25, 65), 0xFF00FF00u);
    EXPECT_EQ(p.at(35, 65), 0xFFFFFFFFu);  // clipped
    EXPECT_EQ(p.at(70, 60), 0xFFFF0000u);  // border
    EXPECT_EQ(p.at(80, 60), 0xFFFFFFFFu);  // no background inside
}

TEST_F(HostWidget, AFrameWithOneChangedRowRebuildsOnlyItsPath) {
    ScopedTransaction quiet(true);
    std::vector<LayerPtr> cells;
    for (int row = 0; row < 50; ++row) {
        auto r = box({0, double(row * 2), 120, 2}, Color::rgb(0.9, 0.9, 0.9));
        for (int i = 0; i < 3; ++i) {
            auto cell = box({double(i * 30), 0, 20, 2}, Color::rgb(0, 0, 0));
            cells.push_back(cell);
            r->add_sublayer(cell);
        }
        root->add_sublayer(r);
    }
    auto first = frame();
    // The first frame has nothing to reuse: one root, 50 rows and 150 cells.
    EXPECT_EQ(host->renderer().rebuilt_last_frame(), 1 + 50 + 150);
    // Index 3 * 7 + 1 = 22 is the middle cell of row 7. It covers x 30 to 50 and y 14 to 16, which
    // is why the pixel 40,15 is read below.
    cells[3 * 7 + 1]->set_background_color(Color::rgb(1, 0, 0));  // row 7
    auto second = frame();
    EXPECT_EQ(host->renderer().rebuilt_last_frame(), 3);  // the cell, its row, the root
    EXPECT_EQ(second.at(40, 15), 0xFFFF0000u);
    // With no change since the last frame, even the root's node is reused.
    frame();
    EXPECT_EQ(host->renderer().rebuilt_last_frame(), 0);
}

TEST_F(HostWidget, TextAndDrawnContentsAppearAndAnimationsRunOnTheFrameClock) {
    auto text = TextLayer::make();
    {
        ScopedTransaction quiet(true);
        text->set_frame({0, 0, 120, 30});
        text->set_string("Mail");
        text->set_font_size(20);
        root->add_sublayer(text);
    }
    auto p = frame();
    // Counts pixels that differ from the white root, so the exact glyph shapes and the font do not
    // matter.
    int ink = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) ink += p.at(x, y) != 0xFFFFFFFFu;
    EXPECT_GT(ink, 30);

    bool done = false;
    Transaction::begin();
    Transaction::set_animation_duration(0.15);
    Transaction::set_completion_block([&] { done = true; });
    text->set_opacity(0.2);
    Transaction::commit();
    EXPECT_TRUE(text->has_animations());
    // From here the window's own frames must advance the animation. The completion block sets the
    // flag once the 0.15 seconds are over, and the spin lets those frames happen.
    host->queue_draw();
    ASSERT_TRUE(main_queue::spin_until([&] { return done; }, 5s));
    EXPECT_FALSE(Layer::any_animations(*root));
}

// A host's tree can change while another host of the window draws (an animation's end, a drawing block): GTK
// marks the window drawn once its frame is made, so that change must still reach the screen in a later frame,
// and so must every change after it.
TEST(HostWidgets, AChangeMadeWhileAnotherHostDrawsReachesTheScreen) {
    // This test does not use the fixture, so it must initialise GTK itself to work when run alone.
    gtk_init();
    Gtk::init_gtkmm_internals();
    Gtk::Window window;
    window.set_default_size(200, 100);
    Gtk::Box row(Gtk::Orientation::HORIZONTAL);
    window.set_child(row);
    // The changed host comes first, so the window has drawn it when the other one runs.
    auto* changed = Gtk::make_managed<LayerHostWidget>();
    auto* drawing = Gtk::make_managed<LayerHostWidget>();
    for (auto* host : {changed, drawing}) {
        host->set_hexpand(true);
        row.append(*host);
    }
    auto changed_root = Layer::make(), drawing_root = Layer::make();
    changed_root->set_background_color(Color::rgb(1, 1, 1));
    drawing_root->set_background_color(Color::rgb(1, 1, 1));
    // White on white, so the pixel at 25,25, inside its 10 to 40, can change colour only through
    // the later changes.
    auto marker = box({10, 10, 30, 30}, Color::rgb(1, 1, 1));
    changed_root->add_sublayer(marker);
    changed->set_root_layer(changed_root);
    drawing->set_root_layer(drawing_root);
    window.present();
    ASSERT_TRUE(main_queue::spin_until([&] { return changed->get_width() > 50 && drawing->get_width() > 50; }, 60s));
    // The first picture must be on screen before the painter is added, or the change could be part
    // of that first frame and prove nothing.
    ASSERT_TRUE(test::wait_for_painted_frame(GTK_WIDGET(changed->gobj()), 60s));

    auto painter = Layer::make();
    {
        ScopedTransaction quiet(true);
        painter->set_frame({0, 0, 20, 20});
    }
    Color next = Color::rgb(1, 0, 0);
    // Runs while the drawing host makes its frame and changes a layer in the other host's tree.
    painter->draw_block = [&](Layer&, cairo_t*) { marker->set_background_color(next); };
    drawing_root->add_sublayer(painter);
    // The colour change is animated, since no transaction disables it, so the screen may pass
    // through blends first. Polling goes on until the exact final colour appears, and the width
    // check keeps the pixel read inside the capture.
    auto shown = [&](uint32_t colour) {
        return main_queue::spin_until([&] {
            test::wait_for_painted_frame(GTK_WIDGET(changed->gobj()), 5s);
            auto pixels = test::screen_pixels(GTK_WIDGET(changed->gobj()));
            return pixels.width > 40 && pixels.at(25, 25) == colour;
        }, 20s);
    };
    EXPECT_TRUE(shown(0xFFFF0000u)) << "the change made while the other host drew";
    // Later changes, outside any frame, show too.
    marker->set_background_color(Color::rgb(0, 0, 1));
    EXPECT_TRUE(shown(0xFF0000FFu)) << "a later change";
    // The row is a local declared after the window and is destroyed first, so it is taken out of
    // the window beforehand.
    window.unset_child();
}

}  // namespace
