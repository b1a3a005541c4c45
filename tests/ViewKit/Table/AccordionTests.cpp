// The accordion in a window: headers clicked through the hosting controller, positions and the expand animation.
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "TableFixture.h"
#include "ViewKit/Accordion/LUMAccordionHeaderView.h"
#include "ViewKit/Accordion/LUMAccordionView.h"
#include "ViewKit/Layers/LUMNSViewController.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
using T = InputEvent::Type;

namespace {

// The downcast from shared_from_this() in setup_view needs an element owned by a shared_ptr, as
// load() makes them. The stack element in the last test is passed only to expand_element, which
// finds no wrapper for it.
class Element : public LUMAccordionElementProtocol {
public:
    Element(std::string n, int rows) : name(std::move(n)), rows_delegate(std::make_shared<ListDelegate>()) {
        rows_delegate->items = items_upto(rows);
    }
    std::string name;
    std::shared_ptr<ListDelegate> rows_delegate;
    std::vector<std::string> layouts;

    void setup_view(LUMViewControllerView& view) override {
        auto header = lum_make<LUMAccordionHeaderView>();
        header->element = std::static_pointer_cast<LUMAccordionElementProtocol>(shared_from_this());
        button = header;
        table_view = lum_make<LUMTableView>();
        // Ten rows of 24 points give the table height of 240 that the scrolling test counts on.
        table_view->row_height = 24;
        table_view->table_delegatex = rows_delegate;
        view.add_sub_view(button);
        view.add_sub_view(table_view);
    }
    // Each call becomes one line of name, direction, "animated" when set, y and height, with
    // fractions cut off: "e1 down animated 36 328". The tests read both the last line and the
    // number of lines, so a layout that should not happen shows up too.
    void layout_expanded(bool upward, bool animated, double, double y, double, double height, double) override {
        layouts.push_back(name + (upward ? " up" : " down") + (animated ? " animated " : " ") + std::to_string(int(y)) + " " +
                          std::to_string(int(height)));
    }
    void select_current_folder() override {}
    std::string description() const override { return name; }
};

class Elements : public LUMAccordionViewProtocol {
public:
    std::vector<LUMAccordionElementPtr> list;
    std::string selected;
    std::vector<LUMAccordionElementPtr> accordion_elements() override { return list; }
    bool is_selected_account_element(const LUMAccordionElementProtocol& element) override {
        return element.description() == selected;
    }
};

class Accordion : public TableTest {
protected:
    void SetUp() override {
        window = new Gtk::Window();
        window->set_default_size(240, 400);
        window->set_child(controller.view());
        window->present();
        // The window gets its size only while the main loop runs, and both the clicks and the
        // expected frames depend on the full 400 points. If the wait fails, the test body is
        // skipped but TearDown still runs, which is why the window is created first.
        ASSERT_TRUE(main_queue::spin_until([&] { return controller.hosting_view()->get_height() == 400; }, 60s));
        accordion = lum_make<LUMAccordionView>();
        {
            layers::ScopedTransaction quiet(true);
            accordion->set_frame({0, 0, 240, 400});
        }
        controller.my_host_layer->add_sub_view(accordion);
        accordion->accordion_delegatex = delegate;
    }
    // The controller is a member and outlives this call, so its view is taken out of the window
    // before the window is destroyed.
    void TearDown() override {
        window->unset_child();
        window->destroy();
        delete window;
    }
    // Clearing the list drops the previous elements, so a reference from element() must not be
    // used after another load(). The names follow the index, which lets a test choose the selected
    // element as "e5" beforehand.
    void load(int count, int rows = 10) {
        delegate->list.clear();
        for (int i = 0; i < count; ++i) delegate->list.push_back(std::make_shared<Element>("e" + std::to_string(i), rows));
        accordion->reload_elements();
    }
    Element& element(int i) { return static_cast<Element&>(*delegate->list[size_t(i)]); }
    // Frames are relative to the scrolled content, not the window: with the offset at 180, the
    // element after the expanded e5 still reports 456, from 6 x 36 + 240.
    layers::Rect frame_of(int i) { return element(i).get_view()->frame(); }
    // The accordion sits at the window's origin, so a point in its coordinates also serves as the
    // event's location. Five points in from the corner lies well inside a 36-point header, and
    // press and release share the point so that they make a click.
    void click_header(int i) {
        // The header's top-left corner in the window, through the scroll offset.
        layers::Point p = accordion->convert_point_from({5, 5}, element(i).get_view().get());
        InputEvent e;
        e.type = T::mouse_down;
        e.button = 1;
        e.location = p;
        controller.mouse_down(e);
        e.type = T::mouse_up;
        controller.mouse_up(e);
    }

    LUMNSViewController controller;
    Gtk::Window* window = nullptr;
    std::shared_ptr<Elements> delegate = std::make_shared<Elements>();
    std::shared_ptr<LUMAccordionView> accordion;
};

TEST_F(Accordion, OneElementAtATimeFillsWhatTheHeadersLeave) {
    load(3);
    EXPECT_FALSE(accordion->oversize);  // 200 + 3 x 36 = 308 is not over 400
    EXPECT_EQ(accordion->expanded_index, 0);  // no element is the selected account's: the first
    // The first element must be at rest before the click, so that the animations examined below
    // belong to the expansion of e1.
    ASSERT_TRUE(main_queue::spin_until([&] { return !element(0).get_view()->has_animations(); }, 60s));

    click_header(1);
    EXPECT_EQ(accordion->expanded_index, 1);
    // The height includes the element's own header: 400 less the two other headers of 36 leaves
    // 328, starting under e0 at 36. The third header then follows at 36 + 328 = 364.
    EXPECT_EQ(element(1).layouts.back(), "e1 down animated 36 328");
    EXPECT_EQ(frame_of(0), (layers::Rect{0, 0, 240, 36}));
    EXPECT_EQ(frame_of(2), (layers::Rect{0, 364, 240, 36}));
    // The expanded element eases to its place: position y 36 + 164 and a height of 400 - 72.
    auto& view = *element(1).get_view();
    const layers::Animation* move = view.animation_for_key("expand_group");
    ASSERT_TRUE(move);
    EXPECT_DOUBLE_EQ(move->duration, 0.3);
    // A position is the middle of the layer, hence half the height of 328 added to the top edge at
    // 36.
    EXPECT_EQ(std::get<layers::Point>(*move->to).y, 200);
    // The frame already holds the final values while the animation is still running, so it can be
    // checked without waiting.
    EXPECT_EQ(view.frame(), (layers::Rect{0, 36, 240, 328}));
    EXPECT_TRUE(view.animation_for_key("expand_group.bounds"));
    ASSERT_TRUE(main_queue::spin_until([&] { return !view.has_animations(); }, 60s));

    // The expanded header again: nothing. The one above: expands, upward.
    click_header(1);
    // Still the single line from the first click, so the second click caused no further layout.
    EXPECT_EQ(element(1).layouts.size(), 1u);
    click_header(0);
    EXPECT_EQ(element(0).layouts.back(), "e0 up animated 0 328");
    EXPECT_EQ(frame_of(1), (layers::Rect{0, 328, 240, 36}));

    // A resize lays out at once, and stops the expansion under way.
    {
        layers::ScopedTransaction quiet(true);
        accordion->set_frame({0, 0, 240, 350});
    }
    // The line keeps "up" from the last expansion but lacks "animated". The height is 350 - 72 =
    // 278, which puts the last header at 278 + 36 = 314.
    EXPECT_EQ(element(0).layouts.back(), "e0 up 0 278");
    EXPECT_EQ(frame_of(2), (layers::Rect{0, 314, 240, 36}));
    EXPECT_FALSE(element(0).get_view()->animation_for_key("expand_group"));
}

TEST_F(Accordion, ManyElementsScrollAsAWholeWithTheExpandedHeaderOnTop) {
    delegate->selected = "e5";
    load(10);  // 200 + 360 = 560 > 400
    EXPECT_TRUE(accordion->oversize);
    EXPECT_EQ(accordion->expanded_index, 5);
    double table_height = element(5).table_view->table_height;
    EXPECT_EQ(table_height, 240);
    // Nine collapsed headers take 324, the expanded element's table 240 and its own header 36: 600
    // in all.
    EXPECT_EQ(accordion->scroll_view->content_size.height, 36 * 9 + table_height + 36);
    // The header of e5 at 180 would go to the top; the content allows 600 - 400 = 200, so it does.
    EXPECT_EQ(accordion->scroll_view->scroll_offset().y, 180);
    EXPECT_EQ(frame_of(6), (layers::Rect{0, 456, 240, 36}));
    EXPECT_EQ(frame_of(9), (layers::Rect{0, 564, 240, 36}));

    // The last element: the offset stops at the end of the content.
    click_header(9);
    // The header of e9 lies at 9 x 36 = 324, beyond the largest offset of 600 - 400 = 200, so it
    // ends up 124 points below the top instead of at it.
    EXPECT_EQ(accordion->scroll_view->scroll_offset().y, 200);
    EXPECT_EQ(element(9).layouts.back(), "e9 down animated 324 276");
}

TEST_F(Accordion, ReloadsWithoutElementsOrWithAStrangerAreLoggedAndChangeNothing) {
    // The capture has to exist before the first load, because the reload itself writes the first
    // message.
    LogCapture log;
    load(0);
    EXPECT_TRUE(log.contains("manage_expand accordion out of index 0 elements 0")) << testing::PrintToString(log.lines());
    load(2);
    Element stranger("stranger", 1);
    accordion->expand_element(stranger);
    EXPECT_TRUE(log.contains("cannt find wrapper for stranger")) << testing::PrintToString(log.lines());
    EXPECT_EQ(accordion->expanded_index, 0);

    // A reload starts again: the old element views leave the document.
    auto old_view = element(1).get_view();
    load(1);
    EXPECT_EQ(old_view->superlayer(), nullptr);
    EXPECT_EQ(accordion->element_wrappers.size(), 1u);
}

}  // namespace
