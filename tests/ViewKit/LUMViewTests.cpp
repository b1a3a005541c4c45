/*
 * Checks how a LUMView takes its host, scale and appearance from the tree, when its changes
 * animate, and how its constraint helpers lay it out. The trees are small and built without a
 * window; where a host is needed, a FakeHostingView stands in and the test sets its fields
 * directly. Probe views count or log the callbacks they receive. The tests of the desktop
 * appearance and of implicit animations replace state shared by the whole process, so they put it
 * back at their end.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Platform/Layers/Transaction.h"
#include "Probe.h"
#include "ViewKit/CVTColorManager.h"

using namespace vantor;
using namespace vantor::test;
using layers::ConstraintAttribute;

namespace {

// Shared, so that several probes can write to one list that the test reads afterwards.
auto new_log() { return std::make_shared<std::vector<std::string>>(); }

TEST(LUMView, CreatedDetachedMaskingAtScaleTwo) {
    auto view = lum_make<LUMView>();
    EXPECT_TRUE(view->masks_to_bounds());
    EXPECT_EQ(view->contents_scale(), 2.0);
    EXPECT_FALSE(view->dark_mode);
    EXPECT_TRUE(view->nsview.expired());
    auto host = lum_make<LUMHostView>();
    EXPECT_EQ(host->autoresizing_mask(), 18u);
    EXPECT_TRUE(host->disable_implicit_animation);
    EXPECT_TRUE(host->actions.empty());
}

TEST(LUMView, SubViewsCountOnlyWhereEverySublayerIsAView) {
    auto log = new_log();
    auto host = std::make_shared<FakeHostingView>();
    host->dark = true;
    host->scale = 3;
    auto top = lum_make<LUMView>();
    auto a = lum_make<Probe>("a", log), b = lum_make<Probe>("b", log);
    auto a_child = lum_make<Probe>("a1", log);
    // Linked with add_sublayer() so that the host reaches the probes through propagate_host_view()
    // alone, the call being tested.
    a->add_sublayer(a_child);
    top->add_sublayer(a);
    top->add_sublayer(b);
    EXPECT_EQ(top->all_sub_views(), (std::vector<LUMView*>{a.get(), a_child.get(), b.get()}));  // pre-order

    top->propagate_host_view({});  // no view: nothing happens
    EXPECT_TRUE(a->nsview.expired());
    top->propagate_host_view(host);
    EXPECT_EQ(a_child->nsview.lock(), host);
    EXPECT_TRUE(a_child->dark_mode);
    EXPECT_EQ(a_child->contents_scale(), 3);
    // Exactly one: the earlier call with an empty host must not have counted.
    EXPECT_EQ(a_child->dark_changes, 1);

    auto mixed = lum_make<LUMView>();
    auto c = lum_make<Probe>("c", log), d = lum_make<Probe>("d", log);
    mixed->add_sublayer(c);
    mixed->add_sublayer(d);
    mixed->add_sublayer(layers::Layer::make());  // a plain layer hides its siblings from the walk
    EXPECT_TRUE(mixed->all_sub_views().empty());
    // Propagation follows the same walk, so with one plain layer among the siblings neither probe
    // gets the host.
    mixed->propagate_host_view(host);
    EXPECT_TRUE(c->nsview.expired());
    EXPECT_EQ(c->dark_changes, 0);
}

TEST(LUMView, AddSubViewHandsOverTheHostScaleAndAppearance) {
    auto log = new_log();
    auto host = std::make_shared<FakeHostingView>();
    host->dark = true;
    host->scale = 0;  // not in a window: 2.0
    auto parent = lum_make<LUMView>();
    parent->nsview = host;
    auto child = lum_make<Probe>("child", log);
    auto grandchild = lum_make<Probe>("grandchild", log);
    // Linked while the child has no host yet, so the checks below show that adding the child later
    // passes the host down its whole subtree.
    child->add_sub_view(grandchild);
    parent->add_sub_view(child);
    EXPECT_EQ(grandchild->nsview.lock(), host);
    EXPECT_TRUE(child->dark_mode);
    EXPECT_EQ(child->contents_scale(), 2.0);
    EXPECT_EQ(child->superlayer(), parent.get());
}

TEST(LUMView, DetachedViewsFollowTheDesktopAppearance) {
    struct Tracker : CVTDarkModeProvider {
        bool dark = false;
        bool is_dark() const override { return dark; }
    } tracker;
    auto& colors = CVTColorManager::shared();
    // The tracker is a local, so the shared manager must have its old pointer back before the test
    // returns. An ASSERT in between could return early and skip that.
    auto* saved = colors.dark;
    colors.dark = &tracker;
    auto view = lum_make<LUMView>();
    EXPECT_FALSE(view->is_dark_mode());
    // Only the provider changes and the view is told nothing, so the next check shows that
    // is_dark_mode() asks afresh.
    tracker.dark = true;
    EXPECT_TRUE(view->is_dark_mode());
    colors.dark = saved;
}

TEST(LUMView, ImplicitAnimationsStopDuringLiveResizeOrWhenSwitchedOff) {
    // A clock that stands at 10.0 keeps the animation started below from running out before
    // has_animations() is checked.
    layers::AnimationClock::set_source([] { return 10.0; });
    auto host = std::make_shared<FakeHostingView>();
    auto root = lum_make<LUMHostView>();
    root->set_tree_live(true);
    root->nsview = host;
    auto view = lum_make<LUMView>();
    root->add_sub_view(view);

    EXPECT_EQ(view->action_for_key("opacity"), layers::ActionPolicy::default_action);
    host->resizing = true;
    // The made-up key shows that a live resize refuses actions for keys in general, not just for
    // known properties.
    for (auto key : {"opacity", "bounds", "position", "anything"}) {
        EXPECT_EQ(view->action_for_key(key), layers::ActionPolicy::no_action) << key;
    }
    host->resizing = false;
    view->set_opacity(0.5);
    EXPECT_TRUE(view->has_animations());

    // Has to end the animation still running from the opacity change as well as prevent new ones,
    // hence a check before and after the next change.
    view->disable_implicit_animations();
    EXPECT_FALSE(view->has_animations());
    view->set_opacity(0.1);
    EXPECT_FALSE(view->has_animations());
    EXPECT_EQ(view->actions.size(), 5u);
    layers::AnimationClock::set_source(nullptr);
}

TEST(LUMView, ConstraintHelpersInstallTheLayoutManagerAndLayOut) {
    auto parent = lum_make<LUMView>();
    parent->set_frame({0, 0, 200, 100});
    auto icon = lum_make<LUMView>();
    icon->set_name("icon");
    auto title = lum_make<LUMView>();
    auto lone = lum_make<LUMView>();
    auto c = lone->constrain_min_x_to_superlayer(3);  // no superlayer: added all the same
    EXPECT_EQ(lone->constraints().size(), 1u);
    EXPECT_EQ(c->offset(), 3);

    parent->add_sub_view(icon);
    parent->add_sub_view(title);
    EXPECT_FALSE(parent->layout_manager());
    icon->constrain_to_superlayer_scaled(ConstraintAttribute::width, 4, 0.1);
    // The first constraint on a view that has a parent installs the layout manager there; adding
    // the sub views alone did not.
    EXPECT_TRUE(parent->layout_manager());
    icon->constrain_height_to_superlayer(-80, 1);
    icon->constrain_max_x_to_superlayer(10);
    icon->constrain_mid_y_to_superlayer(0);
    title->constrain_min_x_to_superlayer(5);
    title->constrain_max_x_to_min_x_of(*icon, "gap", 8);
    title->constrain_min_y_to_superlayer("top", 2);
    title->constrain_max_y_to_superlayer("bottom", 2);
    parent->layout_if_needed();
    // Width 200 * 0.1 + 4 = 24 and height 100 - 80 = 20. The right edge is 200 - 10 = 190, so x is
    // 166; the middle at 50 gives y 40.
    EXPECT_EQ(icon->frame(), layers::Rect(166, 40, 24, 20));
    // The right edge lies 8 before the icon, at 158, so the width is 158 - 5 = 153. The height is
    // 100 - 2 - 2 = 96.
    EXPECT_EQ(title->frame(), layers::Rect(5, 2, 153, 96));

    auto filler = lum_make<LUMView>();
    parent->add_sub_view(filler);
    filler->constrain_fill_superlayer();
    parent->layout_if_needed();
    EXPECT_EQ(filler->frame(), layers::Rect(0, 0, 200, 100));
}

TEST(LUMView, UpdateConstraintReplacesTheFirstIdentifiedInPlace) {
    LogCapture logs;
    auto parent = lum_make<LUMView>();
    parent->set_frame({0, 0, 100, 100});
    auto view = lum_make<LUMView>();
    parent->add_sub_view(view);
    view->constrain_min_x_to_superlayer(0);
    view->add_constraint(std::make_shared<LUMCAConstraint>(ConstraintAttribute::min_y, "superlayer", ConstraintAttribute::mid_y,
                                                           0.5, 4, "top"));
    view->constrain_max_y_to_superlayer("top", 1);  // same identifier, later in the list
    // An empty scale keeps the old 0.5 and only the offset changes, from 4 to 9.
    view->update_constraint("top", std::nullopt, 9);

    auto& list = view->constraints();
    ASSERT_EQ(list.size(), 3u);
    // The list holds the base type, while ca_identifier is read through LUMCAConstraint.
    auto* replaced = dynamic_cast<const LUMCAConstraint*>(list[1].get());
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->offset(), 9);
    EXPECT_EQ(replaced->scale(), 0.5);
    EXPECT_EQ(replaced->attribute(), ConstraintAttribute::min_y);
    EXPECT_EQ(replaced->source_attribute(), ConstraintAttribute::mid_y);
    EXPECT_EQ(replaced->source_name(), "superlayer");
    EXPECT_EQ(replaced->ca_identifier, "top");
    // The helper was given 1 and stored -1: for the far edge an inset counts back from the
    // superlayer's edge.
    EXPECT_EQ(list[2]->offset(), -1);  // the second "top" is untouched
    parent->layout_if_needed();
    EXPECT_EQ(view->frame().min_y(), 34);  // mid y 50 × 0.5 + 9

    // An unknown identifier is logged and adds nothing. The text checked below has to match the
    // logged spelling letter for letter.
    view->update_constraint("missing", 2, 2);
    EXPECT_EQ(view->constraints().size(), 3u);
    EXPECT_TRUE(logs.contains("cannot find contraint missing"));
}

TEST(LUMView, BoundsListenerAndDragImpliesMouseDown) {
    auto log = new_log();
    auto view = lum_make<Probe>("v", log);
    view->set_bounds({0, 0, 5, 5});
    EXPECT_TRUE(log->empty());
    view->register_bounds_listener();
    view->set_bounds({0, 0, 6, 5});
    // A move leaves the bounds as they are, so the log must still hold the single entry from the
    // resize.
    view->set_position({3, 3});
    EXPECT_EQ(*log, std::vector<std::string>{"v.bounds_changed"});

    InputEvent input;
    LUMEvent event{nullptr, input};
    EXPECT_FALSE(view->accepts_mouse_down(event));
    view->drag = true;
    EXPECT_TRUE(view->accepts_mouse_down(event));
}

}  // namespace
