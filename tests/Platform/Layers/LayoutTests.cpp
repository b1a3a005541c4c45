/*
 * Checks how frames are derived from constraints and autoresizing masks, and how a change is
 * reported up the tree. A constraint sets one attribute to the source's attribute times a scale
 * plus an offset, and the source is the superlayer or a sibling found by name. The constraint
 * tests set up a parent with a layout manager, add children and call layout_if_needed before
 * reading frames. Autoresizing needs no such call, as it follows the parent's new bounds directly.
 */
#include <gtest/gtest.h>

#include "Platform/Layers/Layer.h"

using namespace vantor::layers;
using A = ConstraintAttribute;

namespace {

// By default the source attribute is the same as the constrained one; the source argument is read
// only when same is false.
ConstraintPtr to_super(A attribute, double offset = 0, double scale = 1, A source = A::min_x, bool same = true) {
    return std::make_shared<Constraint>(attribute, "superlayer", same ? attribute : source, scale, offset);
}

LayerPtr parent_of(Size size) {
    auto parent = Layer::make();
    parent->set_frame({0, 0, size.width, size.height});
    parent->set_layout_manager(std::make_shared<ConstraintLayoutManager>());
    return parent;
}

// The start frame matters as much as the constraints: what they leave open on an axis is kept from
// it.
struct LayoutCase {
    const char* name;
    std::vector<ConstraintPtr> constraints;
    Rect start;
    Rect expected;
};

TEST(ConstraintLayout, ResolvesEachAxisFromItsConstraints) {
    // The superlayer is 200 by 100. For the insets, x runs from 10 to 200 - 10 = 190, so the width
    // is 180. For the right-aligned case the width is 200 - 20 = 180 and the right edge 195, so x
    // is 15. For min and mid, the half width is 100 - 20 = 80, so the width is 160. The height
    // taken from the width is 200 * 0.1 + 2 = 22.
    std::vector<LayoutCase> cases = {
        {"fill", {to_super(A::min_x), to_super(A::max_x), to_super(A::min_y), to_super(A::max_y)}, {5, 5, 1, 1}, {0, 0, 200, 100}},
        {"insets", {to_super(A::min_x, 10), to_super(A::max_x, -10), to_super(A::min_y, 4), to_super(A::max_y, -6)}, {}, {10, 4, 180, 90}},
        {"half width centred", {to_super(A::width, 0, 0.5), to_super(A::mid_x), to_super(A::mid_y)}, {0, 0, 20, 20}, {50, 40, 100, 20}},
        {"width plus offset, right aligned", {to_super(A::width, -20), to_super(A::max_x, -5)}, {0, 7, 10, 10}, {15, 7, 180, 10}},
        {"min and mid give the size", {to_super(A::min_x, 20), to_super(A::mid_x)}, {0, 0, 1, 1}, {20, 0, 160, 1}},
        {"one edge keeps the size", {to_super(A::max_y, -10)}, {3, 3, 30, 30}, {3, 60, 30, 30}},
        {"height from the superlayer width", {std::make_shared<Constraint>(A::height, "superlayer", A::width, 0.1, 2)}, {0, 0, 5, 5}, {0, 0, 5, 22}},
        {"last constraint on an attribute wins", {to_super(A::min_x, 1), to_super(A::min_x, 9)}, {0, 0, 5, 5}, {9, 0, 5, 5}},
        {"unknown source is ignored", {std::make_shared<Constraint>(A::min_x, "nobody", A::min_x)}, {4, 4, 5, 5}, {4, 4, 5, 5}},
    };
    for (auto& c : cases) {
        // Each case gets a new parent, so no frame or constraint carries over from the one before.
        auto parent = parent_of({200, 100});
        auto child = Layer::make();
        child->set_frame(c.start);
        child->set_constraints(c.constraints);
        parent->add_sublayer(child);
        parent->layout_if_needed();
        EXPECT_EQ(child->frame(), c.expected) << c.name;
    }
}

TEST(ConstraintLayout, SiblingsAreReadByNameWhateverTheirOrderAndFollowChanges) {
    auto parent = parent_of({300, 40});
    // The dependent layer comes first: the anchor must still be placed before it.
    auto title = Layer::make();
    title->set_constraints({std::make_shared<Constraint>(A::min_x, "icon", A::max_x, 1, 8), to_super(A::max_x, -4),
                            to_super(A::min_y), to_super(A::max_y)});
    auto icon = Layer::make();
    icon->set_name("icon");
    icon->set_frame({0, 0, 24, 24});
    // One constraint on each axis moves the icon but keeps its size of 24. In a height of 40 the
    // middle is 20, so y is 20 - 12 = 8.
    icon->set_constraints({to_super(A::min_x, 10), to_super(A::mid_y)});
    parent->add_sublayer(title);
    parent->add_sublayer(icon);
    parent->layout_if_needed();
    EXPECT_EQ(icon->frame(), Rect(10, 8, 24, 24));
    // The left edge is the icon's right edge 34 plus 8, and the right edge is 300 - 4 = 296, which
    // leaves a width of 254.
    EXPECT_EQ(title->frame(), Rect(42, 0, 254, 40));

    parent->set_bounds({0, 0, 400, 60});  // a new size lays out again
    parent->layout_if_needed();
    EXPECT_EQ(icon->frame(), Rect(10, 18, 24, 24));
    EXPECT_EQ(title->frame(), Rect(42, 0, 354, 60));
    EXPECT_EQ(parent->find_layer_named("icon"), icon.get());
}

TEST(ConstraintLayout, NestedTreesLayOutTopDownAndCyclesTerminate) {
    auto root = parent_of({100, 100});
    auto middle = Layer::make();
    middle->set_layout_manager(std::make_shared<ConstraintLayoutManager>());
    middle->set_constraints({to_super(A::min_x, 10), to_super(A::max_x, -10), to_super(A::min_y, 10), to_super(A::max_y, -10)});
    auto leaf = Layer::make();
    leaf->set_constraints({to_super(A::width, 0, 0.5), to_super(A::height, 0, 0.5), to_super(A::min_x), to_super(A::min_y)});
    middle->add_sublayer(leaf);
    root->add_sublayer(middle);
    // The middle layer must get its 80 by 80 before the leaf takes half of it. In the other order
    // the leaf would be sized from the middle's old bounds.
    root->layout_if_needed();
    EXPECT_EQ(middle->frame(), Rect(10, 10, 80, 80));
    EXPECT_EQ(leaf->frame(), Rect(0, 0, 40, 40));

    auto a = Layer::make(), b = Layer::make();
    a->set_name("a");
    b->set_name("b");
    // Each layer's left edge waits for the other's right edge, so there is no order that places
    // the source first. Only the end of the pass and the cleared flags are checked, not the
    // resulting frames.
    a->set_constraints({std::make_shared<Constraint>(A::min_x, "b", A::max_x)});
    b->set_constraints({std::make_shared<Constraint>(A::min_x, "a", A::max_x)});
    root->add_sublayer(a);
    root->add_sublayer(b);
    root->layout_if_needed();  // must return, with the pass finished
    EXPECT_FALSE(root->needs_layout());
    EXPECT_FALSE(a->needs_layout());
    EXPECT_FALSE(b->needs_layout());
}

TEST(Autoresizing, SizableLayerFollowsItsSuperlayer) {
    auto parent = Layer::make();
    parent->set_frame({0, 0, 100, 50});
    auto fill = Layer::make();
    fill->set_frame({0, 0, 100, 50});
    fill->set_autoresizing_mask(autoresize_width_sizable | autoresize_height_sizable);  // 18
    auto pinned = Layer::make();
    pinned->set_frame({80, 0, 20, 20});
    // Only the left margin may grow. The extra width of 200 moves x from 80 to 280, while the
    // extra height of 30 leaves y and the size alone.
    pinned->set_autoresizing_mask(autoresize_min_x_margin);
    parent->add_sublayer(fill);
    parent->add_sublayer(pinned);
    parent->set_bounds({0, 0, 300, 80});
    EXPECT_EQ(fill->frame(), Rect(0, 0, 300, 80));
    EXPECT_EQ(pinned->frame(), Rect(280, 0, 20, 20));
}

TEST(ChangeTracking, AChangeMarksItsPathToTheRootAndAsksOnceForAFrame) {
    auto root = Layer::make();
    auto row_a = Layer::make(), row_b = Layer::make();
    auto leaf = Layer::make();
    row_a->add_sublayer(leaf);
    root->add_sublayer(row_a);
    root->add_sublayer(row_b);
    int frames = 0;
    root->on_tree_changed = [&] { ++frames; };
    // Starts from the state after a drawn frame, so the marks seen below come from the two changes
    // to the leaf and not from building the tree.
    for (auto* l : {root.get(), row_a.get(), row_b.get(), leaf.get()}) l->clear_render_dirty();

    leaf->set_background_color(Color::rgb(1, 0, 0));
    leaf->set_opacity(0.5);
    EXPECT_TRUE(leaf->render_dirty());
    EXPECT_TRUE(row_a->subtree_dirty());
    // The two flags differ: the row itself has not changed, it only leads to a layer that has.
    EXPECT_FALSE(row_a->render_dirty());
    EXPECT_TRUE(root->subtree_dirty());
    EXPECT_FALSE(row_b->subtree_dirty());
    // The second change finds the path already marked, so it does not ask again.
    EXPECT_EQ(frames, 1);
}

}  // namespace
