#include <gtest/gtest.h>

#include "Platform/Layers/Layer.h"
#include "Platform/Layers/Transaction.h"

using namespace vantor::layers;

namespace {

// A clock the test moves by hand.
class FakeClock : public ::testing::Test {
protected:
    void SetUp() override {
        AnimationClock::set_source([this] { return now; });
        root->set_frame({0, 0, 100, 100});
        root->add_sublayer(layer);
        root->set_tree_live(true);
    }
    void TearDown() override { AnimationClock::set_source(nullptr); }
    void advance_to(double t) {
        now = t;
        Layer::advance_animations(*root, now);
    }
    double opacity_at(double t) const { return layer->presentation(t).opacity; }

    double now = 100;
    LayerPtr root = Layer::make();
    LayerPtr layer = Layer::make();
};

TEST_F(FakeClock, ImplicitChangeAnimatesFromThePresentedValueWithTheTransactionsSettings) {
    Transaction::begin();
    Transaction::set_animation_duration(1.0);
    Transaction::set_animation_timing_function(TimingFunction::linear());
    layer->set_opacity(0);
    Transaction::commit();

    EXPECT_EQ(layer->opacity(), 0);  // the model changes at once
    EXPECT_DOUBLE_EQ(opacity_at(100), 1);
    EXPECT_DOUBLE_EQ(opacity_at(100.25), 0.75);
    EXPECT_DOUBLE_EQ(opacity_at(101), 0);

    // A change in the middle starts from what is on screen, not from the old model value.
    now = 100.5;
    Transaction::begin();
    Transaction::set_animation_duration(1.0);
    Transaction::set_animation_timing_function(TimingFunction::linear());
    layer->set_opacity(1);
    Transaction::commit();
    EXPECT_DOUBLE_EQ(opacity_at(100.5), 0.5);
    EXPECT_DOUBLE_EQ(opacity_at(101), 0.75);
    advance_to(101.6);
    EXPECT_FALSE(layer->has_animations());
    EXPECT_DOUBLE_EQ(opacity_at(101.6), 1);
}

TEST_F(FakeClock, NoAnimationWhenDisabledRefusedOrNotShown) {
    {
        ScopedTransaction quiet(true);
        layer->set_position({10, 10});
    }
    EXPECT_FALSE(layer->has_animations());

    layer->actions = {{"bounds", ActionPolicy::no_action}};
    layer->set_bounds({0, 0, 30, 30});
    EXPECT_EQ(layer->animation_for_key("bounds"), nullptr);
    layer->set_position({20, 20});  // other keys keep the default action
    EXPECT_NE(layer->animation_for_key("position"), nullptr);

    auto detached = Layer::make();
    detached->set_opacity(0.3);
    EXPECT_FALSE(detached->has_animations());

    // Settings of an outer transaction reach an inner one.
    Transaction::begin();
    Transaction::set_disable_actions(true);
    Transaction::begin();
    layer->set_corner_radius(4);
    Transaction::commit();
    Transaction::commit();
    EXPECT_EQ(layer->animation_for_key("cornerRadius"), nullptr);
}

TEST_F(FakeClock, CompletionRunsWhenTheLastAnimationOfTheTransactionEnds) {
    int completions = 0;
    Transaction::begin();
    Transaction::set_animation_duration(0.5);
    Transaction::set_completion_block([&] { ++completions; });
    layer->set_opacity(0.2);
    Transaction::begin();
    Transaction::set_animation_duration(2.0);  // an inner, longer animation also holds the outer completion
    layer->set_background_color(Color::rgb(1, 0, 0));
    Transaction::commit();
    Transaction::commit();
    EXPECT_EQ(completions, 0);
    advance_to(100.6);
    EXPECT_EQ(completions, 0);
    advance_to(102.1);
    EXPECT_EQ(completions, 1);

    // Without animations the completion runs at commit.
    Transaction::begin();
    Transaction::set_disable_actions(true);
    Transaction::set_completion_block([&] { ++completions; });
    layer->set_opacity(0.9);
    Transaction::commit();
    EXPECT_EQ(completions, 2);
}

TEST_F(FakeClock, ExplicitAnimationReportsHowItStopped) {
    std::vector<bool> stops;
    Animation move;
    move.key_path = "position";
    move.from = Point{0, 0};
    move.to = Point{100, 0};
    move.duration = 1;
    move.timing = TimingFunction::ease_in_ease_out();
    move.did_stop = [&](bool finished) { stops.push_back(finished); };
    layer->add_animation(move, "slide");
    EXPECT_DOUBLE_EQ(layer->presentation(100.5).position.x, 50);  // symmetric easing is half-way at half time
    EXPECT_LT(layer->presentation(100.1).position.x, 10);

    layer->add_animation(move, "slide");  // replacing stops the first without finishing it
    advance_to(101.0);
    EXPECT_EQ(stops, (std::vector<bool>{false, true}));
    EXPECT_EQ(layer->presentation(101).position, layer->position());

    // Animating a layer's background in from none fades the colour in rather than from black.
    ScopedTransaction t;
    Transaction::set_animation_timing_function(TimingFunction::linear());
    layer->set_background_color(Color::rgb(0, 0, 1));
    auto half = layer->presentation(now + 0.125).background_color;
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->blue, 1);
    EXPECT_DOUBLE_EQ(half->alpha, 0.5);
}

// Each host advances its own tree: another shown tree's animations neither end nor keep this one ticking,
// while a layer taken out of every shown tree still finishes with whichever host advances next.
TEST_F(FakeClock, AnimationsAdvancePerShownTree) {
    LayerPtr other_root = Layer::make();
    LayerPtr other = Layer::make();
    other_root->set_frame({0, 0, 100, 100});
    other_root->add_sublayer(other);
    other_root->set_tree_live(true);
    LayerPtr removed = Layer::make();
    root->add_sublayer(removed);
    bool other_done = false, removed_done = false;
    Animation fade;
    fade.key_path = "opacity";
    fade.from = 1.0;
    fade.to = 0.0;
    fade.duration = 1;
    fade.did_stop = [&](bool) { other_done = true; };
    other->add_animation(fade, "fade");
    fade.did_stop = [&](bool) { removed_done = true; };
    removed->add_animation(fade, "fade");
    removed->remove_from_superlayer();

    EXPECT_TRUE(Layer::any_animations(*root));  // the removed layer's, which no host would advance otherwise
    EXPECT_TRUE(Layer::any_animations(*other_root));
    advance_to(102);
    EXPECT_TRUE(removed_done);
    EXPECT_FALSE(other_done);  // its host has not drawn a frame yet
    EXPECT_FALSE(Layer::any_animations(*root));
    EXPECT_TRUE(Layer::any_animations(*other_root));
    EXPECT_FALSE(Layer::advance_animations(*other_root, 102));
    EXPECT_TRUE(other_done);
}

TEST(Animations, TimingFunctionsAreMonotonicFromZeroToOne) {
    for (auto timing : {TimingFunction::linear(), TimingFunction::ease_in(), TimingFunction::ease_out(),
                        TimingFunction::ease_in_ease_out(), TimingFunction::default_timing()}) {
        double previous = 0;
        for (int i = 0; i <= 20; ++i) {
            double v = timing.apply(i / 20.0);
            EXPECT_GE(v, previous - 1e-9);
            previous = v;
        }
        EXPECT_DOUBLE_EQ(timing.apply(0), 0);
        EXPECT_DOUBLE_EQ(timing.apply(1), 1);
    }
    EXPECT_LT(TimingFunction::ease_in().apply(0.25), 0.25);
    EXPECT_GT(TimingFunction::ease_out().apply(0.25), 0.25);
}

}  // namespace
