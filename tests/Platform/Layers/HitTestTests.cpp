/*
 * Checks which layer a point lands on and that the layer tree refuses cycles. Small named trees
 * are built with layer_at, and hit_name turns the result into a name, so expectations read as
 * plain strings. The roots start at 0,0 and the points are given in their coordinates. Within a
 * test the tree is changed step by step, so later expectations depend on the earlier changes.
 */
#include <gtest/gtest.h>

#include "Platform/Layers/Layer.h"

using namespace vantor::layers;

namespace {

LayerPtr layer_at(Rect frame, const char* name) {
    auto layer = Layer::make();
    layer->set_frame(frame);
    layer->set_name(name);
    return layer;
}

// A miss gives a null layer, which becomes "none" so that it compares like the other results.
std::string hit_name(Layer& root, Point p) {
    Layer* hit = root.hit_test(p);
    return hit ? hit->name() : "none";
}

TEST(HitTest, DeepestVisibleLayerOnTopWins) {
    auto root = layer_at({0, 0, 200, 200}, "root");
    auto low = layer_at({0, 0, 100, 100}, "low");
    auto high = layer_at({50, 50, 100, 100}, "high");
    // Its frame is in the coordinates of high, so in the root it covers 60 to 80 on both axes and
    // holds the point 65,65.
    auto inner = layer_at({10, 10, 20, 20}, "inner");
    high->add_sublayer(inner);
    root->add_sublayer(low);
    root->add_sublayer(high);

    struct Case {
        Point p;
        const char* expected;
    } cases[] = {
        {{5, 5}, "low"}, {{90, 90}, "high"}, {{65, 65}, "inner"}, {{150, 10}, "root"}, {{250, 10}, "none"},
        {{149.9, 149.9}, "high"}, {{150, 150}, "root"},  // the far edge belongs to the neighbour
    };
    for (auto& c : cases) EXPECT_EQ(hit_name(*root, c.p), c.expected) << c.p.x << "," << c.p.y;

    low->set_z_position(1);  // z order beats the order of sublayers
    EXPECT_EQ(hit_name(*root, {90, 90}), "low");
    // A hidden layer is passed over even though its z position is the highest.
    low->set_hidden(true);
    EXPECT_EQ(hit_name(*root, {90, 90}), "high");
}

TEST(HitTest, MasksScrollingAndSublayerTransforms) {
    auto root = layer_at({0, 0, 200, 200}, "root");
    auto clip = layer_at({0, 0, 50, 50}, "clip");
    auto overflow = layer_at({40, 40, 40, 40}, "overflow");
    clip->add_sublayer(overflow);
    root->add_sublayer(clip);
    EXPECT_EQ(hit_name(*root, {70, 70}), "overflow");  // sublayers outside their superlayer are hit...
    clip->set_masks_to_bounds(true);
    EXPECT_EQ(hit_name(*root, {70, 70}), "root");      // ...unless it masks them

    // A scrolled superlayer: its bounds origin moves the content.
    auto scroller = layer_at({100, 0, 100, 100}, "scroller");
    auto content = layer_at({0, 100, 100, 20}, "content");
    scroller->add_sublayer(content);
    root->add_sublayer(scroller);
    EXPECT_EQ(hit_name(*root, {150, 10}), "scroller");
    // Only the origin changes. The content at y 100 now shows at 100 - 95 = 5, so the root's y 10
    // falls inside its 5 to 25.
    scroller->set_bounds({0, 95, 100, 100});
    EXPECT_EQ(hit_name(*root, {150, 10}), "content");
    EXPECT_EQ(content->convert_point_to({0, 0}, nullptr), Point(100, 5));

    // A sublayer transform scales about the centre of the superlayer.
    auto zoom = layer_at({0, 100, 100, 100}, "zoom");
    auto dot = layer_at({50, 50, 10, 10}, "dot");
    zoom->add_sublayer(dot);
    root->add_sublayer(zoom);
    zoom->set_sublayer_transform(Transform::scale(2, 2));
    // Scaling about the centre 50,50 maps the dot's 50 to 60 onto 50 to 70, which is 150 to 170
    // down the root. Scaling about the corner would put it at 100 to 120 and miss.
    EXPECT_EQ(hit_name(*root, {65, 165}), "dot");
    EXPECT_EQ(hit_name(*root, {45, 145}), "zoom");
    // The way back undoes the scale: 65 in zoom becomes 50 + 15 / 2 = 57.5, less the dot's origin
    // 50 gives 7.5.
    Point back = dot->convert_point_from({65, 165}, nullptr);
    EXPECT_NEAR(back.x, 7.5, 1e-9);
    EXPECT_NEAR(back.y, 7.5, 1e-9);
}

}  // namespace

namespace {

TEST(LayerTree, RefusesToPutALayerUnderItselfOrItsDescendants) {
    auto root = layer_at({0, 0, 100, 100}, "root");
    auto middle = layer_at({0, 0, 50, 50}, "middle");
    auto leaf = layer_at({0, 0, 10, 10}, "leaf");
    root->add_sublayer(middle);
    middle->add_sublayer(leaf);

    leaf->add_sublayer(root);    // an ancestor two levels up
    leaf->add_sublayer(middle);  // the direct superlayer
    middle->insert_sublayer(middle, 0);

    // A refused call must leave the old links whole, so the check has to come before the layer is
    // detached from its present superlayer.
    EXPECT_EQ(root->superlayer(), nullptr);
    EXPECT_EQ(middle->superlayer(), root.get());
    EXPECT_EQ(leaf->superlayer(), middle.get());
    EXPECT_TRUE(leaf->sublayers().empty());
    ASSERT_EQ(middle->sublayers().size(), 1u);
    EXPECT_EQ(hit_name(*root, {5, 5}), "leaf");  // the tree still walks and ends
}

}  // namespace
