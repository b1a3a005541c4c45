#include "TableFixture.h"

using namespace vantor;
using namespace vantor::test;

namespace {

using T = InputEvent::Type;

class Swipes : public TableTest {
protected:
    void SetUp() override {
        delegate = std::make_shared<ListDelegate>();
        delegate->items = items_upto(20);
        delegate->with_parts = true;
        delegate->actions.swipe_action_info_toward_left = CVTLUMTableSwipeActionInfo{"Trash", layers::Color::rgb(1, 0, 0), "action_trash"};
        table = make_table(delegate, 400, 600, 40);
        table->use_cells = table->use_horizontal_swipe = true;
        table->scroll_view->trackpad_swipe_enabled = true;
        table->reload_from_scratch();
    }
    // A horizontal trackpad gesture on a row: began, the changes (GTK's dx, negative toward the left), ended.
    void gesture(int row, const std::vector<double>& steps) {
        auto scroll = [&](int phase, double dx) {
            InputEvent e;
            e.type = T::scroll_wheel;
            e.location = {200, row * 40.0 + 5};
            e.scroll_phase = phase;
            e.scroll_dx = dx;
            e.precise_scroll = e.scroll_in_pixels = true;
            table->scroll_view->scroll_wheel(LUMEvent{nullptr, e});
        };
        scroll(InputEvent::phase_began, -2);
        for (double dx : steps) scroll(InputEvent::phase_changed, dx);
        scroll(InputEvent::phase_ended, 0);
    }
    double cell_x(int row) { return table->view_for_row(row)->cell_view->position().x; }

    std::shared_ptr<ListDelegate> delegate;
    std::shared_ptr<LUMTableView> table;
};

TEST_F(Swipes, TheRubberBandDampsAndTheLimitDecides) {
    struct Case {
        double drag, moved;
    } cases[] = {{19, 19}, {-19, -19}, {100, 70}, {300, 103.4}, {-300, -103.4}};
    for (auto& c : cases) EXPECT_NEAR(table->damped_swipe_offset(c.drag), c.moved, 0.05) << c.drag;
    EXPECT_LE(table->damped_swipe_offset(268), 100);
    EXPECT_GT(table->damped_swipe_offset(269), 100);
}

TEST_F(Swipes, AScrollGesturePastTheLimitActsAndOneShortOfItSnapsBack) {
    // Short of the limit: the cell follows, then glides back and the row's outcome is a cancel.
    gesture(3, {-100});
    EXPECT_EQ(table->selected_rows, std::set<int>{3});  // the gesture's start selects the row
    EXPECT_EQ(cell_x(3), 200);
    EXPECT_EQ(table->view_for_row(3)->action_view->row_action, row_action_type::cancel);
    EXPECT_EQ(delegate->did_swipe_calls, 0);

    // Past it: the cell slides out to twice the width on the left, and the delegate hears the row.
    gesture(3, {-150, -150});
    EXPECT_EQ(delegate->did_swipe_calls, 1);
    ASSERT_EQ(delegate->swiped.size(), 1u);
    EXPECT_EQ(delegate->swiped[0]->row, 3);
    EXPECT_TRUE(delegate->swiped_left);
    EXPECT_EQ(table->view_for_row(3)->action_view->row_action, row_action_type::left);
    EXPECT_EQ(cell_x(3), -800);
    EXPECT_FALSE(table->horizontal_swiping);
    EXPECT_TRUE(table->scroll_view->scroll_enabled);

    // Disposition 1: the row glides back, its outcome is a cancel, yet the delegate acts on it.
    delegate->disposition = 1;
    gesture(5, {-300});
    EXPECT_EQ(delegate->did_swipe_calls, 2);
    EXPECT_EQ(delegate->swiped[0]->row, 5);
    EXPECT_EQ(cell_x(5), 200);
    EXPECT_EQ(table->view_for_row(5)->action_view->row_action, row_action_type::cancel);
}

TEST_F(Swipes, ASideWithoutAnActionHoldsTheCellAndSmallOrVerticalMovesStartNothing) {
    // Toward the right there is no action: the cell stays at rest while the pointer moves right.
    InputEvent e;
    e.type = T::mouse_down;
    e.location = {200, 2 * 40 + 5};
    table->begin_drag(LUMEvent{nullptr, e});
    table->mouse_down(LUMEvent{nullptr, e});
    auto drag = [&](double x, double y) {
        InputEvent m;
        m.type = T::mouse_dragged;
        m.location = {x, y};
        table->mouse_dragged(LUMEvent{nullptr, m});
    };
    drag(260, 85);
    EXPECT_TRUE(table->horizontal_swiping);
    EXPECT_FALSE(table->scroll_view->scroll_enabled);  // a mouse swipe holds the scrolling
    EXPECT_EQ(cell_x(2), 200);
    drag(150, 85);  // back to the left: it follows again
    EXPECT_LT(cell_x(2), 200);
    InputEvent up;
    up.type = T::mouse_up;
    up.location = {150, 85};
    table->end_drag(LUMEvent{nullptr, up});
    EXPECT_EQ(cell_x(2), 200);

    // 9 points never start a swipe; 12 sideways and 15 down neither.
    table->begin_drag(LUMEvent{nullptr, e});
    drag(209, 85);
    EXPECT_FALSE(table->horizontal_swiping);
    drag(212, 100);
    EXPECT_FALSE(table->horizontal_swiping);
    table->end_drag(LUMEvent{nullptr, up});
}

}  // namespace
