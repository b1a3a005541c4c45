#include "TableFixture.h"

using namespace vantor;
using namespace vantor::test;

namespace {

std::vector<int> rows_with_views(const LUMTableView& table) {
    std::vector<int> rows;
    for (auto& view : table.row_views) {
        if (std::find(table.unused_row_views.begin(), table.unused_row_views.end(), view) == table.unused_row_views.end()) {
            rows.push_back(view->row);
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(TableTest, VisibleRowsAreClampedAndWidenedByTheMargin) {
    auto delegate = std::make_shared<ListDelegate>();
    delegate->items = items_upto(1000);
    auto table = make_table(delegate, 400, 600, 100);
    table->reload_from_scratch();
    struct Case {
        double offset;
        int margin;
        int first, last;
    } cases[] = {
        {0, 20, 0, 25},       // bottom 5, last 25
        {0, 0, 0, 5},
        {5000, 20, 30, 75},
        {99400, 20, 974, 999},  // the end: clamped to the last row
        {250, 0, 2, 7},
    };
    for (auto& c : cases) {
        table->scroll_view->scroll_to(lum_scroll::programmatic, false, 0, c.offset);
        auto rows = table->visible_rows(c.margin);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), c.first) << c.offset;
        EXPECT_EQ(rows.back(), c.last) << c.offset;
    }
    delegate->items.clear();
    table->reload_data(false, false);
    EXPECT_TRUE(table->visible_rows(20).empty());
}

TEST_F(TableTest, ScrollingReusesPooledViewsLastInFirstOut) {
    auto delegate = std::make_shared<ListDelegate>();
    delegate->items = items_upto(1000);
    auto table = make_table(delegate, 400, 600, 100);
    table->reload_from_scratch();
    EXPECT_EQ(rows_with_views(*table), items_upto(26));
    EXPECT_EQ(table->rows_made(), 26);
    EXPECT_DOUBLE_EQ(table->table_height, 100000);

    auto view_of_25 = table->view_for_row(25);
    table->scroll_view->scroll_to(lum_scroll::programmatic, false, 0, 5000);
    // Rows 30...75 need views: the 26 pooled ones first, the last pooled (row 25's) for the first row, then 20 new.
    EXPECT_EQ(table->rows_made(), 46);
    EXPECT_EQ(table->view_for_row(30), view_of_25);
    EXPECT_EQ(shown_items(*table), (std::vector<int>{50, 51, 52, 53, 54, 55}));
    EXPECT_EQ(table->view_for_row(30)->position().y, 3050);

    // Back and forth: nothing new is made once the pool covers the range.
    for (double y : {0.0, 5000.0, 2500.0, 90000.0, 0.0}) table->scroll_view->scroll_to(lum_scroll::programmatic, false, 0, y);
    EXPECT_EQ(table->rows_made(), 46);
    EXPECT_EQ(shown_items(*table), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(TableTest, EmptyReloadScrollToRowAndPartsOfNewRows) {
    auto delegate = std::make_shared<ListDelegate>();
    delegate->items = items_upto(50);
    auto table = make_table(delegate, 400, 600, 100);
    table->reload_from_scratch();
    table->select_row(3, nullptr, 0);
    table->scroll_to_row(40, true, false);
    EXPECT_EQ(table->scroll_view->scroll_offset().y, 4000);
    table->scroll_to_row(49, false, false);  // the row's bottom at the bottom edge
    EXPECT_EQ(table->scroll_view->scroll_offset().y, 4400);
    table->scroll_to_row(0, false, false);  // never above the top
    EXPECT_EQ(table->scroll_view->scroll_offset().y, 0);

    table->scroll_to_row(30, true, false);
    delegate->items.clear();
    table->reload_data(false, false);
    EXPECT_TRUE(table->row_views.empty());
    EXPECT_TRUE(table->selected_rows.empty());
    EXPECT_EQ(table->scroll_view->scroll_offset().y, 0);

    // With swipes and cells on, each new row has its action view below its cell view.
    delegate->items = items_upto(5);
    delegate->with_parts = true;
    table->use_cells = table->use_horizontal_swipe = true;
    table->reload_from_scratch();
    auto row = table->view_for_row(0);
    ASSERT_TRUE(row->action_view && row->cell_view);
    ASSERT_EQ(row->sublayers().size(), 2u);
    EXPECT_EQ(row->sublayers()[0].get(), row->action_view.get());
    EXPECT_EQ(row->sublayers()[1].get(), row->cell_view.get());
    EXPECT_EQ(row->cell_view->row_view.lock(), row);

    // A table whose delegate went away shows nothing and lets every row be selected.
    delegate.reset();
    table->reload_from_scratch();
    EXPECT_EQ(table->number_of_rows, 0);
    EXPECT_TRUE(table->ask_can_select(3, true));
}

// A table of 100 rows of 40 points whose cells draw their items, filled at the size given.
std::shared_ptr<LUMTableView> text_table(const std::shared_ptr<ListDelegate>& delegate, double width, double height) {
    delegate->items = items_upto(100);
    delegate->with_text = true;
    auto table = make_table(delegate, width, height, 40);
    table->use_cells = true;
    table->reload_from_scratch();
    return table;
}

// A table filled before its window gave it a size (a launch, a window opened) draws its rows once it has one, and
// its rows follow every later size.
TEST_F(TableTest, RowsFollowTheTablesSizeFromNoSizeOn) {
    auto delegate = std::make_shared<ListDelegate>();
    auto table = text_table(delegate, 0, 0);
    table->select_row(1, nullptr, 0);
    for (layers::Size size : {layers::Size{300, 400}, layers::Size{500, 200}, layers::Size{200, 800}, layers::Size{320, 400}}) {
        {
            layers::ScopedTransaction quiet(true);
            table->set_frame({0, 0, size.width, size.height});
        }
        std::string where = std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
        expect_drawn_as_model(*table, delegate->items, where);
        for (int row : table->visible_rows(0)) {
            auto cell = std::dynamic_pointer_cast<TextCell>(table->view_for_row(row)->cell_view);
            ASSERT_TRUE(cell) << where;
            EXPECT_EQ(cell->label->frame().size.width, size.width) << where << " row " << row;
        }
    }
}

TEST_F(TableTest, ARedrawMakesNewRowsAndKeepsTheSelectionAndTheOffset) {
    auto delegate = std::make_shared<ListDelegate>();
    auto table = text_table(delegate, 300, 400);
    table->scroll_view->scroll_to(lum_scroll::programmatic, false, 0, 1000);
    table->select_row(27, nullptr, 0);
    delegate->log.clear();
    auto before = table->view_for_row(27);
    table->redraw_rows();
    EXPECT_NE(table->view_for_row(27), before);
    EXPECT_EQ(table->selected_rows, std::set<int>{27});
    EXPECT_EQ(table->scroll_view->scroll_offset().y, 1000);
    EXPECT_TRUE(delegate->log.empty());  // no selection change reaches the delegate
    expect_drawn_as_model(*table, delegate->items, "redrawn");
}

}  // namespace
