// The scroll view's wheel steps, rubber band, pull-to-refresh, knobs and resize, from synthetic scroll events.
#include "Platform/Foundation/MainQueue.h"
#include "TableFixture.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;

namespace {

class Recorder : public LUMScrollViewProtocol {
public:
    std::vector<std::string> log;
    void scroll_view_did_scroll(lum_scroll source, bool animated, double, double y) override {
        log.push_back("scroll " + std::to_string(int(source)) + (animated ? " animated " : " ") + std::to_string(int(y)));
    }
    void scroll_view_did_end_pull_to_refresh() override { log.push_back("pull end"); }
    void horizontal_swipe_began(const LUMEvent&) override { log.push_back("swipe began"); }
    void horizontal_swipe_changed(const LUMEvent&) override { log.push_back("swipe changed"); }
    void horizontal_swipe_ended(const LUMEvent&) override { log.push_back("swipe ended"); }
    int count(const std::string& line) const { return int(std::count(log.begin(), log.end(), line)); }
};

class ScrollView : public TableTest {
protected:
    void SetUp() override {
        view = lum_make<LUMScrollView>();
        layers::ScopedTransaction quiet(true);
        view->set_frame({0, 0, 300, 400});
        view->content_size = {300, 1000};
        view->knob_visibility = knob_visibility::vertical;  // as the table and the accordion set it
        view->update_knob_visibility();
        view->scroll_delegatex = recorder;
    }
    // A wheel step (no phases) of GTK's dy notches, or a touchpad step in a phase of dy times 8 pixels.
    void wheel(double dy, int phase = InputEvent::phase_none, int momentum = InputEvent::phase_none,
               GdkModifierType mods = GdkModifierType(0)) {
        InputEvent e;
        e.type = InputEvent::Type::scroll_wheel;
        bool touchpad = phase != InputEvent::phase_none || momentum != InputEvent::phase_none;
        e.scroll_in_pixels = touchpad;
        e.scroll_dy = touchpad ? dy * 8 : dy;
        e.scroll_phase = phase;
        e.momentum_phase = momentum;
        e.modifiers = mods;
        view->scroll_wheel(LUMEvent{nullptr, e});
    }
    double y() const { return view->scroll_offset().y; }
    void pull_to_refresh() {
        auto layer = lum_make<LUMView>();
        layers::ScopedTransaction quiet(true);
        layer->set_frame({0, 0, 300, 100});
        view->set_pull_to_refresh_view(layer);
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<LUMScrollView> view;
};

TEST_F(ScrollView, WheelStepsAndTheirLimits) {
    // As GTK's lists: a notch moves the page's height to the power 2/3 (54 points of 400), whatever the rows.
    EXPECT_NEAR(LUMScrollView::wheel_step(400), 54.29, 0.01);
    EXPECT_NEAR(LUMScrollView::wheel_step(700), 78.8, 0.1);
    view->scroll_to(lum_scroll::programmatic, false, 0, 200);
    wheel(-1);  // one notch toward the top
    EXPECT_EQ(y(), 145);
    wheel(0.5);  // half a notch of a precise wheel
    EXPECT_EQ(y(), 172);
    wheel(-1, InputEvent::phase_changed);  // a touchpad's 8 pixels: 8 points
    EXPECT_EQ(y(), 164);
    wheel(-1, InputEvent::phase_none, InputEvent::phase_changed, GDK_ALT_MASK);  // Option without sideways room
    EXPECT_EQ(y(), 156);
    wheel(100);  // clamped at the end of the content
    EXPECT_EQ(y(), 600);
    wheel(-100);  // and at the top, without pull-to-refresh
    EXPECT_EQ(y(), 0);
    EXPECT_EQ(recorder->log.back(), "scroll 0 animated 0");  // each wheel step is an animated scroll
    EXPECT_TRUE(view->accepts_scroll_wheel(LUMEvent{nullptr, {}}));
    view->scroll_enabled = false;
    EXPECT_FALSE(view->accepts_scroll_wheel(LUMEvent{nullptr, {}}));

    // Content smaller than the view: always (0, 0), and the wheel goes to the layer above.
    view->scroll_enabled = true;
    view->content_size = {300, 200};
    EXPECT_TRUE(view->clamped_scroll_point(50, 50).unchanged);
    EXPECT_FALSE(view->accepts_scroll_wheel(LUMEvent{nullptr, {}}));
}

TEST_F(ScrollView, AWheelPullIsDampedAndSnapsBackAfterTheLastStep) {
    pull_to_refresh();
    EXPECT_EQ(view->span_vertical_pull_to_refresh, 80);
    std::vector<int> offsets;
    for (int i = 0; i < 6; ++i) {
        wheel(-1);
        offsets.push_back(int(y()));
    }
    EXPECT_EQ(offsets, (std::vector<int>{-31, -43, -48, -49, -49, -49}));
    EXPECT_TRUE(view->end_scrolling_pending());
    EXPECT_EQ(recorder->count("pull end"), 0);
    ASSERT_TRUE(main_queue::spin_until([&] { return recorder->count("pull end") == 1; }, 60s));
    EXPECT_EQ(y(), 0);

    // Momentum never pulls above the top, and one arriving while pulled puts the content back at 0.
    view->scroll_to(lum_scroll::programmatic, false, 0, 5);
    wheel(-2, InputEvent::phase_none, InputEvent::phase_changed);
    EXPECT_EQ(y(), 0);
    wheel(-1);
    ASSERT_LT(y(), 0);
    wheel(-1, InputEvent::phase_none, InputEvent::phase_changed);
    EXPECT_EQ(y(), 0);
}

TEST_F(ScrollView, ATrackpadPullEndsAtReleaseAndIgnoresTheWheelUntilTheNextGesture) {
    pull_to_refresh();
    wheel(0, InputEvent::phase_began);
    for (int i = 0; i < 4; ++i) wheel(-8, InputEvent::phase_changed);  // -8 lines... damped after the first step
    double pulled = y();
    EXPECT_LT(pulled, 0);
    EXPECT_GT(pulled, -8 * 8 * 4);
    wheel(0, InputEvent::phase_ended);
    EXPECT_EQ(y(), 0);
    EXPECT_EQ(recorder->count("pull end"), 1);
    EXPECT_TRUE(view->ending_pull_to_refresh);
    wheel(5);  // before the next began phase: ignored
    EXPECT_EQ(y(), 0);
    wheel(0, InputEvent::phase_began);
    wheel(5, InputEvent::phase_changed);
    EXPECT_EQ(y(), 40);

    // A gesture that starts sideways goes to the delegate and does not scroll.
    view->trackpad_swipe_enabled = true;
    recorder->log.clear();
    InputEvent e;
    e.type = InputEvent::Type::scroll_wheel;
    e.scroll_dx = -6;
    e.scroll_dy = 1;
    for (int phase : {InputEvent::phase_began, InputEvent::phase_changed, InputEvent::phase_ended}) {
        e.scroll_phase = phase;
        view->scroll_wheel(LUMEvent{nullptr, e});
    }
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"swipe began", "swipe changed", "swipe ended"}));
    EXPECT_EQ(y(), 40);
}

TEST_F(ScrollView, KnobsFollowTheOffsetAndMoveIt) {
    EXPECT_EQ(view->vertical_knob->opacity(), 1);
    view->scroll_to(lum_scroll::programmatic, false, 0, 300);
    EXPECT_EQ(view->vertical_knob->frame(), (layers::Rect{300 - 6 - 1, (400 - 40) * 0.5, 6, 40}));
    {
        layers::ScopedTransaction quiet(true);
        view->vertical_knob->set_frame({293, 90, 6, 40});  // the knob dragged a quarter down its track
    }
    view->knob_dragged(*view->vertical_knob);
    EXPECT_EQ(y(), 150);
    EXPECT_EQ(recorder->log.back(), "scroll 1 150");

    // A view taller than its content: back to the top, reported as a resize; the knob fades out.
    {
        layers::ScopedTransaction quiet(true);
        view->set_frame({0, 0, 300, 1200});
    }
    EXPECT_EQ(y(), 0);
    EXPECT_EQ(recorder->log.back(), "scroll 3 0");
    EXPECT_EQ(view->vertical_knob->opacity(), 0);

    // A layer inserted past the end of the document is appended.
    auto layer = lum_make<LUMView>();
    size_t count = view->document->sublayers().size();
    EXPECT_EQ(view->insert_layer(layer, count + 5, false), count);
}

}  // namespace
