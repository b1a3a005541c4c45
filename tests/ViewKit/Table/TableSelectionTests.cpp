/*
 * Drives a table's row selection with scripted clicks and key presses and checks what the table,
 * its row views and its delegate report afterwards. Each step becomes an input event handed
 * straight to the table's mouse or key handler, so the steps build on each other's selection. The
 * first test runs a list of scripts, each on a fresh table; the second carries one table through
 * several stages, so the order of its steps matters. The last compares a selection made by the
 * program with one made by a click.
 */
#include "TableFixture.h"

using namespace vantor;
using namespace vantor::test;

namespace {

using T = InputEvent::Type;

// One step of a script: a click on a row (with modifiers) or a key.
struct Step {
    enum Kind { click, key } kind;
    // Holds a row index for a click and a GDK key value for a key; `kind` decides how `run` reads
    // it.
    int row_or_key;
    GdkModifierType mods = GdkModifierType(0);
};

Step click(int row, GdkModifierType mods = GdkModifierType(0)) { return {Step::click, row, mods}; }
Step key(unsigned keyval, GdkModifierType mods = GdkModifierType(0)) { return {Step::key, int(keyval), mods}; }
constexpr auto SHIFT = GDK_SHIFT_MASK;
constexpr auto CTRL = GDK_CONTROL_MASK;

// For a key, the result is the table's own answer on whether it handled the press. A click has no
// such answer and yields true, so only key results are worth checking.
bool run(LUMTableView& table, const Step& step) {
    InputEvent e;
    e.modifiers = step.mods;
    if (step.kind == Step::click) {
        e.type = T::mouse_down;
        // Five points below the row's top edge: row 4 at height 40 gives y = 165, inside 160 to
        // 200. An index past the last row gives a point below the rows.
        e.location = {10, step.row_or_key * table.row_height + 5};
        table.mouse_down(LUMEvent{nullptr, e});
        return true;
    }
    e.type = T::key_down;
    e.keyval = unsigned(step.row_or_key);
    return table.key_down(LUMEvent{nullptr, e});
}

TEST_F(TableTest, ClicksAndKeysSelectAsAMailList) {
    struct Case {
        const char* name;
        bool multiple;
        std::vector<Step> steps;
        std::set<int> selected;
        // The expected anchor or moving end. A shift-click leaves it at the anchor (5 after
        // extending from 5 to 9), while shift with an arrow moves it along: from 3, three downs
        // and one up end at 5.
        int lastx;
    };
    std::vector<Case> cases = {
        {"plain click", true, {click(4)}, {4}, 4},
        {"shift-click extends from the anchor, which stays", true, {click(2), click(5, CTRL), click(9, SHIFT)}, {5, 6, 7, 8, 9}, 5},
        {"second shift-click from the same anchor", true, {click(2), click(5, CTRL), click(9, SHIFT), click(1, SHIFT)}, {1, 2, 3, 4, 5}, 5},
        {"shift-click on a selected row changes nothing", true, {click(3), click(6, SHIFT), click(4, SHIFT)}, {3, 4, 5, 6}, 3},
        {"control toggles", true, {click(3), click(5, CTRL), click(3, CTRL)}, {5}, 5},
        {"control without multiple selection is a plain click", false, {click(3), click(5, CTRL)}, {5}, 5},
        {"control on the selected row, single selection", false, {click(3), click(3, CTRL)}, {3}, 3},
        {"plain click on a selected row selects it alone", true, {click(3), click(5, SHIFT), click(4)}, {4}, 4},
        {"plain click after control-A selects the row alone", true, {click(3), key(GDK_KEY_a, CTRL), click(7)}, {7}, 7},
        {"plain move onto a selected row selects it alone", true, {click(3), click(6, SHIFT), key(GDK_KEY_Down)}, {4}, 4},
        {"shift-down then shift-up shrinks from below", true,
         {click(3), key(GDK_KEY_Down, SHIFT), key(GDK_KEY_Down, SHIFT), key(GDK_KEY_Down, SHIFT), key(GDK_KEY_Up, SHIFT)}, {3, 4, 5}, 5},
        {"shift-up then shift-down shrinks from above", true,
         {click(6), key(GDK_KEY_Up, SHIFT), key(GDK_KEY_Up, SHIFT), key(GDK_KEY_Up, SHIFT), key(GDK_KEY_Down, SHIFT)}, {4, 5, 6}, 4},
        {"down arrow on the last row stays", true, {click(19), key(GDK_KEY_Down)}, {19}, 19},
        {"up arrow on row 0 stays", true, {click(0), key(GDK_KEY_Up)}, {0}, 0},
        {"first down arrow without a selection selects row 1", true, {key(GDK_KEY_Down)}, {1}, 1},
        {"j moves up, k moves down", true, {click(5), key(GDK_KEY_j), key(GDK_KEY_j), key(GDK_KEY_k)}, {4}, 4},
        {"option-click does nothing", true, {click(5), click(7, GDK_ALT_MASK)}, {5}, 5},
        {"a click below the rows clears", true, {click(5), click(25)}, {}, 0},
        {"control-A selects everything", true, {click(2), key(GDK_KEY_a, CTRL)}, {}, 19},
        {"control-A without multiple selection does nothing", false, {click(2), key(GDK_KEY_a, CTRL)}, {2}, 2},
    };
    for (auto& c : cases) {
        auto delegate = std::make_shared<ListDelegate>();
        delegate->items = items_upto(20);
        // Twenty rows of 40 take 800 of the 2000 points, so nothing has to scroll and `click(25)`,
        // at y = 1005, still falls inside the table but under its last row.
        auto table = make_table(delegate, 300, 2000, 40);
        table->allow_multiple_selection = c.multiple;
        table->reload_from_scratch();
        for (auto& step : c.steps) run(*table, step);
        std::set<int> expected = c.selected;
        // The full set is filled in here, found by the case's name, so the name must read the same
        // in both places. The items 0 to 19 equal their row indices and can serve as the expected
        // rows.
        if (std::string(c.name) == "control-A selects everything") expected = std::set<int>(delegate->items.begin(), delegate->items.end());
        EXPECT_EQ(table->selected_rows, expected) << c.name;
        EXPECT_EQ(table->lastx_selected_row, c.lastx) << c.name;
        // The views' own flags must agree with the set, for unselected rows too.
        for (auto& view : table->row_views) EXPECT_EQ(view->selected, expected.contains(view->row)) << c.name << " row " << view->row;
    }
}

TEST_F(TableTest, TheDelegateHearsChangesAndCanRefuseRows) {
    auto delegate = std::make_shared<ListDelegate>();
    delegate->items = items_upto(20);
    auto table = make_table(delegate, 300, 2000, 40);
    table->allow_multiple_selection = true;
    table->reload_from_scratch();
    run(*table, click(2));
    run(*table, click(5, CTRL));
    // Drops the entries of the two setup clicks, so that the comparison below sees the range's
    // notification alone. That entry names the clicked row 9, not the anchor 5.
    delegate->log.clear();
    run(*table, click(9, SHIFT));  // one notification for the range
    EXPECT_EQ(delegate->log, std::vector<std::string>{"sel 9 on user"});

    delegate->log.clear();
    run(*table, click(25));  // below the rows
    EXPECT_EQ(delegate->log.back(), "sel -1 off");
    // The same click that just cleared the selection must now leave row 3 selected.
    table->allow_empty_selection = false;
    run(*table, click(3));
    run(*table, click(25));
    EXPECT_EQ(table->selected_rows, std::set<int>{3});

    delegate->refuse_row_0 = true;
    delegate->log.clear();
    run(*table, key(GDK_KEY_a, CTRL));
    // Twenty rows less the refused row 0.
    EXPECT_EQ(table->selected_rows.size(), 19u);
    EXPECT_FALSE(table->selected_rows.contains(0));
    EXPECT_EQ(delegate->log, std::vector<std::string>{"all 20"});  // every row index, refused ones too

    // The letters with any modifier go up the chain; control-down is the table's; the page keys scroll.
    for (auto mods : {GDK_CONTROL_MASK, GdkModifierType(GDK_CONTROL_MASK | GDK_ALT_MASK),
                      GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), GdkModifierType(GDK_SHIFT_MASK | GDK_ALT_MASK)}) {
        auto before = table->selected_rows;
        // Without modifiers these letters move the selection; here the table must return false and
        // leave the 19 selected rows as they were.
        EXPECT_FALSE(run(*table, key(GDK_KEY_j, mods))) << mods;
        EXPECT_FALSE(run(*table, key(GDK_KEY_K, mods))) << mods;
        EXPECT_EQ(table->selected_rows, before) << mods;
    }
    EXPECT_TRUE(run(*table, key(GDK_KEY_Down, CTRL)));
    // The table doesn't keep its delegate alive, so this pointer has to outlive the checks on
    // `tall`.
    auto long_delegate = std::make_shared<ListDelegate>();
    long_delegate->items = items_upto(100);
    auto tall = make_table(long_delegate, 300, 400, 40);
    tall->reload_from_scratch();
    EXPECT_TRUE(run(*tall, key(GDK_KEY_Page_Down)));
    EXPECT_EQ(tall->scroll_view->scroll_offset().y, 400);
    EXPECT_TRUE(run(*tall, key(GDK_KEY_End)));
    // The furthest offset: 100 rows of 40 make 4000 points, less the 400 in view.
    EXPECT_EQ(tall->scroll_view->scroll_offset().y, 3600);
    EXPECT_TRUE(run(*tall, key(GDK_KEY_Home)));
    EXPECT_EQ(tall->scroll_view->scroll_offset().y, 0);
    // An arrow move past the visible rows brings the row to the bottom edge.
    run(*tall, click(9));
    // Row 9 ends exactly at the bottom edge, 400. Row 10 ends at 440, so the table scrolls by 40,
    // just enough to show it whole.
    run(*tall, key(GDK_KEY_Down));
    EXPECT_EQ(tall->scroll_view->scroll_offset().y, 10 * 40 + 40 - 400);
}

}  // namespace

// The row the program selects (a list just loaded, a row taken away) shows its tint in the next frame; the user's
// click fades it in.
TEST_F(TableTest, AProgramSelectionTintsAtOnceAndAClickFadesIn) {
    auto delegate = std::make_shared<ListDelegate>();
    delegate->items = items_upto(10);
    delegate->with_text = true;
    auto table = make_table(delegate, 300, 400, 40);
    // Set before the reload, since the tint is looked for on the rows' cell views.
    table->use_cells = true;
    table->reload_from_scratch();
    table->set_tree_live(true);
    auto tint_animates = [&](int row) {
        for (auto& view : table->row_views) {
            if (view->row == row && view->cell_view) return view->cell_view->animation_for_key("backgroundColor") != nullptr;
        }
        // Without this, a missing cell would return false and pass as a tint that doesn't animate.
        ADD_FAILURE() << "no cell for row " << row;
        return false;
    };
    table->set_row_selected(0, true, true, true, false);
    EXPECT_FALSE(tint_animates(0));
    // The entry lacks the "user" ending that a click's entry carries, which is how the log tells
    // the two apart.
    EXPECT_EQ(delegate->log.back(), "sel 0 on");
    run(*table, click(3));
    EXPECT_TRUE(tint_animates(3));
    // The plain click also replaced the program's row 0.
    EXPECT_EQ(table->selected_rows, std::set<int>{3});
}
