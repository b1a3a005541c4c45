// The outline: its tree from the delegate, and folding by clicks and keys routed through a hosting controller.
#include "Platform/Foundation/MainQueue.h"
#include "TableFixture.h"
#include "ViewKit/Layers/LUMNSViewController.h"
#include "ViewKit/Outline/LUMOutlineView.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
using T = InputEvent::Type;

namespace {

struct Node : LUMRowObject {
    Node(std::string n, bool f, std::vector<std::shared_ptr<Node>> c = {}) : name(std::move(n)), folds(f), children(std::move(c)) {}
    std::string name;
    bool folds;
    std::vector<std::shared_ptr<Node>> children;
};
using NodePtr = std::shared_ptr<Node>;

NodePtr leaf(const std::string& name) { return std::make_shared<Node>(name, false); }
NodePtr group(const std::string& name, std::vector<NodePtr> children) { return std::make_shared<Node>(name, true, std::move(children)); }

class TreeDelegate : public LUMOutlineViewProtocol {
public:
    std::vector<NodePtr> top;
    std::vector<std::string> log;

    const std::vector<NodePtr>& children(const LUMRowObject* object) const {
        return object ? static_cast<const Node*>(object)->children : top;
    }
    int number_of_children(LUMOutlineView&, const LUMRowObject* object) override { return int(children(object).size()); }
    LUMRowObjectPtr child_of(LUMOutlineView&, int index, const LUMRowObject* object) override {
        return children(object).at(size_t(index));
    }
    bool is_collapsable(LUMOutlineView&, const LUMRowObject& object) override { return static_cast<const Node&>(object).folds; }
    RowViewPtr row_view_for_row(LUMOutlineView& outline, int row) override {
        auto view = outline.get_unused_row(row);
        view->set_object(outline.item_for_row(row)->object);
        return view;
    }
    void row_selection_changed(LUMOutlineView&, int row, bool selected, bool) override {
        log.push_back("sel " + std::to_string(row) + (selected ? " on" : " off"));
    }
};

// A (a1 a2 a3), B, C (c1 (c1x c1y), c2): ten rows while all is expanded.
std::vector<NodePtr> small_tree() {
    return {group("A", {leaf("a1"), leaf("a2"), leaf("a3")}), leaf("B"),
            group("C", {group("c1", {leaf("c1x"), leaf("c1y")}), leaf("c2")})};
}

std::string name_of(const LUMRowView& view) {
    auto* node = dynamic_cast<const Node*>(view.object.get());
    return node ? node->name : "?";
}

// The name each shown row's view carries ("-" without a view, "!" for two views on one row).
std::vector<std::string> shown(const LUMOutlineView& outline) {
    std::vector<std::string> out;
    for (int row : outline.visible_rows(0)) {
        std::string found = "-";
        for (auto& view : outline.row_views) {
            if (view->row == row) found = found == "-" ? name_of(*view) : "!";
        }
        out.push_back(found);
    }
    return out;
}

std::vector<std::string> names(const std::vector<LUMTreeItemPtr>& items) {
    std::vector<std::string> out;
    for (auto& item : items) out.push_back(static_cast<const Node&>(*item->object).name);
    return out;
}

class Outline : public TableTest {
protected:
    void SetUp() override {
        delegate = std::make_shared<TreeDelegate>();
        delegate->top = small_tree();
        outline = lum_make<LUMOutlineView>();
        layers::ScopedTransaction quiet(true);
        outline->set_frame({0, 0, 300, 400});
        outline->row_height = 20;
        outline->outline_delegatex = delegate;
    }
    std::shared_ptr<TreeDelegate> delegate;
    std::shared_ptr<LUMOutlineView> outline;
};

TEST_F(Outline, TheTreeComesFromTheDelegateDepthFirst) {
    outline->reload_from_scratch();
    EXPECT_EQ(names(outline->full_nodes), (std::vector<std::string>{"A", "a1", "a2", "a3", "B", "C", "c1", "c1x", "c1y", "c2"}));
    EXPECT_EQ(outline->number_of_rows, 10);
    EXPECT_EQ(shown(*outline), names(outline->visible_nodes));
    std::vector<int> indents;
    std::vector<bool> folds;
    for (auto& item : outline->full_nodes) {
        indents.push_back(item->indent);
        folds.push_back(item->collapsable);
    }
    EXPECT_EQ(indents, (std::vector<int>{1, 2, 2, 2, 1, 1, 2, 3, 3, 2}));
    EXPECT_EQ(folds, (std::vector<bool>{true, false, false, false, false, true, true, false, false, false}));
    EXPECT_EQ(outline->full_nodes[7]->parent.lock(), outline->full_nodes[6]);
    EXPECT_TRUE(outline->root->root);
    EXPECT_EQ(outline->root->my_childrens.size(), 3u);

    // Without a delegate the tree stays as it was and the table's questions take their defaults.
    delegate.reset();
    outline->reload_from_scratch();
    EXPECT_EQ(outline->number_of_rows, 10);
    EXPECT_TRUE(outline->ask_can_select(0, true));
}

TEST_F(Outline, CollapsingMovesTheRowsBelowUpAndHidesTheChildrenUnderTheirParent) {
    outline->reload_from_scratch();
    auto view_b = outline->view_for_row(4);
    auto view_a2 = outline->view_for_row(2);
    {
        layers::ScopedTransaction quiet(true);
        outline->collapse_rows(0);
    }
    // Before the reload: B is row 1 one place under A, the children are row -1 at opacity 0 on A's row.
    EXPECT_EQ(outline->number_of_rows, 7);
    EXPECT_EQ(view_b->row, 1);
    EXPECT_EQ(view_b->position().y, 30);
    EXPECT_EQ(view_a2->row, -1);
    EXPECT_EQ(view_a2->opacity(), 0);
    EXPECT_EQ(view_a2->position().y, 10);
    EXPECT_DOUBLE_EQ(outline->table_height, 140);
    outline->reload_data(false, false);
    EXPECT_EQ(shown(*outline), (std::vector<std::string>{"A", "B", "C", "c1", "c1x", "c1y", "c2"}));

    // Expanding again brings the three rows back under A, in place and opaque.
    {
        layers::ScopedTransaction quiet(true);
        outline->expand_rows(0);
    }
    EXPECT_EQ(outline->number_of_rows, 10);
    EXPECT_EQ(view_b->row, 4);
    EXPECT_EQ(view_b->position().y, 90);
    for (int row : {1, 2, 3}) {
        auto view = outline->view_for_row(row);
        ASSERT_TRUE(view) << row;
        EXPECT_EQ(view->opacity(), 1);
        EXPECT_EQ(view->position().y, row * 20 + 10);
    }
    EXPECT_EQ(shown(*outline), names(outline->visible_nodes));
}

TEST_F(Outline, AFoldedItemHidesEverythingUnderIt) {
    outline->reload_from_scratch();
    outline->toggle_item(5);  // C, whose c1 stays expanded
    EXPECT_EQ(shown(*outline), (std::vector<std::string>{"A", "a1", "a2", "a3", "B", "C"}));
    outline->toggle_item(5);
    EXPECT_EQ(shown(*outline), names(outline->full_nodes));
    outline->toggle_item(6);  // c1, then C: unfolding C leaves c1 folded
    outline->toggle_item(5);
    outline->toggle_item(5);
    EXPECT_EQ(shown(*outline), (std::vector<std::string>{"A", "a1", "a2", "a3", "B", "C", "c1", "c2"}));

    // A reload shows every item expanded again.
    outline->reload_from_scratch();
    EXPECT_EQ(outline->number_of_rows, 10);
}

TEST_F(Outline, AGroupOfThousandsMakesViewsOnlyNearTheVisibleRows) {
    std::vector<NodePtr> many;
    for (int i = 0; i < 5000; ++i) many.push_back(leaf("m" + std::to_string(i)));
    delegate->top = {group("big", many), leaf("after")};
    outline->reload_from_scratch();
    outline->toggle_item(0);
    EXPECT_EQ(shown(*outline), (std::vector<std::string>{"big", "after"}));
    outline->toggle_item(0);
    EXPECT_EQ(outline->number_of_rows, 5002);
    EXPECT_LE(outline->rows_made(), 20 + 100 + 2);  // the 20 rows in view and 100 below them, not 5,000
    auto expected = names(outline->visible_nodes);
    expected.resize(shown(*outline).size());  // the rows in view: big, m0, m1...
    EXPECT_EQ(shown(*outline), expected);
}

// The outline in a window: clicks and keys reach it through the hosting controller.
class HostedOutline : public Outline {
protected:
    void SetUp() override {
        Outline::SetUp();
        window = new Gtk::Window();
        window->set_default_size(300, 400);
        window->set_child(controller.view());
        window->present();
        ASSERT_TRUE(main_queue::spin_until([&] { return controller.hosting_view()->get_width() == 300; }, 60s));
        controller.my_host_layer->add_sub_view(outline);
        outline->reload_from_scratch();
    }
    void TearDown() override {
        window->unset_child();
        window->destroy();
        delete window;
    }
    void click(int row) {
        InputEvent e;
        e.type = T::mouse_down;
        e.button = 1;
        e.location = {100, row * 20.0 + 5};
        controller.mouse_down(e);
        e.type = T::mouse_up;
        controller.mouse_up(e);
    }
    void key(unsigned keyval) {
        InputEvent e;
        e.type = T::key_down;
        e.keyval = keyval;
        controller.key_down(e);
    }
    LUMNSViewController controller;
    Gtk::Window* window = nullptr;
};

TEST_F(HostedOutline, ClicksAndKeysFoldAndUnfoldTheSelectedItem) {
    click(1);  // a leaf: selected, nothing folds
    EXPECT_EQ(outline->selected_rows, std::set<int>{1});
    EXPECT_EQ(outline->number_of_rows, 10);

    click(0);  // A folds; the selection moves to it
    EXPECT_EQ(outline->selected_rows, std::set<int>{0});
    EXPECT_EQ(shown(*outline), (std::vector<std::string>{"A", "B", "C", "c1", "c1x", "c1y", "c2"}));
    click(0);  // a click on the selected group unfolds it again
    EXPECT_EQ(shown(*outline), names(outline->full_nodes));

    // Down from A's children reaches B, then C, which folds as it is selected.
    click(3);
    key(GDK_KEY_Down);
    key(GDK_KEY_Down);
    EXPECT_EQ(outline->selected_rows, std::set<int>{5});
    EXPECT_EQ(shown(*outline), (std::vector<std::string>{"A", "a1", "a2", "a3", "B", "C"}));
    key(GDK_KEY_Up);  // B: a leaf
    key(GDK_KEY_Down);  // C again: unfolds
    EXPECT_EQ(outline->number_of_rows, 10);
    EXPECT_EQ(delegate->log.back(), "sel 5 on");
}

}  // namespace
