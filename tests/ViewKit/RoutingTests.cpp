#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/Layers/Transaction.h"
#include "Probe.h"
#include "RealInput.h"
#include "ViewKit/Layers/LUMNSViewController.h"

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
using T = InputEvent::Type;

namespace {

InputEvent at(T type, double x, double y, unsigned keyval = 0) {
    InputEvent e;
    e.type = type;
    e.location = {x, y};
    e.keyval = keyval;
    return e;
}

// A view with a one-item context menu.
struct MenuProbe : Probe {
    using Probe::Probe;
    Glib::RefPtr<Gio::MenuModel> menu_for_event(const LUMEvent&) override {
        auto m = Gio::Menu::create();
        m->append("Archive", "win.archive");
        return m;
    }
};

// host (200 × 200) ─ outer (0,0,200,100) ─ inner (10,10,50,50)
//                  │                     └ plain layer (100,10,50,50) ─ deep (5,5,20,20)
//                  └ lower (0,120,200,80)
class Routing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void SetUp() override {
        window = new Gtk::Window();
        window->set_default_size(200, 200);
        window->set_child(controller.view());
        window->present();
        ASSERT_TRUE(main_queue::spin_until([&] { return controller.hosting_view()->get_width() == 200; }, 5s));
        layers::ScopedTransaction quiet(true);
        outer = lum_make<Probe>("outer", log);
        outer->set_frame({0, 0, 200, 100});
        inner = lum_make<Probe>("inner", log);
        inner->set_frame({10, 10, 50, 50});
        plain = layers::Layer::make();
        plain->set_frame({100, 10, 50, 50});
        deep = lum_make<Probe>("deep", log);
        deep->set_frame({5, 5, 20, 20});
        plain->add_sublayer(deep);
        lower = lum_make<Probe>("lower", log);
        lower->set_frame({0, 120, 200, 80});
        outer->add_sub_view(inner);
        outer->add_sublayer(plain);
        controller.my_host_layer->add_sub_view(outer);
        controller.my_host_layer->add_sub_view(lower);
    }
    void TearDown() override {
        window->unset_child();
        window->destroy();
        delete window;
    }

    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    LUMNSViewController controller;
    Gtk::Window* window = nullptr;
    std::shared_ptr<Probe> outer, inner, deep, lower;
    layers::LayerPtr plain;
};

TEST_F(Routing, ClicksGoToTheFirstAcceptingLayerUpTheTree) {
    // Nothing accepts: neither the first responder nor the mouse-down layer is set.
    controller.mouse_down(at(T::mouse_down, 20, 20));
    EXPECT_EQ(controller.my_first_responder(), nullptr);
    EXPECT_EQ(controller.my_mouse_down, nullptr);
    controller.mouse_up(at(T::mouse_up, 20, 20));
    EXPECT_TRUE(log->empty());

    // The parent accepts mouse down and the first-responder role: both go to it.
    outer->mouse_down_ok = true;
    outer->first_responder = true;
    controller.mouse_down(at(T::mouse_down, 20, 20));
    EXPECT_EQ(controller.my_first_responder(), outer);
    EXPECT_TRUE(outer->my_first_responder);
    controller.mouse_up(at(T::mouse_up, 20, 20));
    EXPECT_EQ(*log, (std::vector<std::string>{"outer.mouse_down", "outer.mouse_up"}));

    // A plain layer in between is skipped on the way up; the hit view under it is found.
    log->clear();
    deep->first_responder = true;
    controller.mouse_down(at(T::mouse_down, 110, 20));
    EXPECT_EQ(controller.my_first_responder(), deep);
    EXPECT_FALSE(outer->my_first_responder);
    EXPECT_EQ(*log, std::vector<std::string>{"outer.mouse_down"});

    // Outside the view nothing is hit and nothing changes.
    controller.mouse_down(at(T::mouse_down, 300, 300));
    EXPECT_EQ(controller.my_first_responder(), deep);
}

TEST_F(Routing, DragsBeginBeforeMouseDownAndEndBeforeMouseUp) {
    inner->drag = true;
    controller.mouse_down(at(T::mouse_down, 20, 20));
    EXPECT_TRUE(inner->my_is_dragging);
    controller.mouse_dragged(at(T::mouse_dragged, 30, 30));
    controller.mouse_up(at(T::mouse_up, 30, 30));
    EXPECT_EQ(*log, (std::vector<std::string>{"inner.begin_drag", "inner.mouse_down", "inner.mouse_dragged",
                                              "inner.end_drag", "inner.mouse_up"}));
    EXPECT_FALSE(inner->my_is_dragging);
    EXPECT_EQ(controller.my_dragging, nullptr);
    EXPECT_EQ(controller.my_mouse_down, nullptr);
}

TEST_F(Routing, RightButtonHoverScrollAndMenus) {
    lower->mouse_down_ok = true;
    controller.right_mouse_down(at(T::right_mouse_down, 50, 150));
    EXPECT_TRUE(log->empty());  // the press calls no hook
    controller.right_mouse_up(at(T::right_mouse_up, 5, 5));  // released elsewhere: still the layer of the press
    EXPECT_EQ(*log, std::vector<std::string>{"lower.right_mouse_up"});

    log->clear();
    inner->hover = lower->hover = true;
    controller.mouse_moved(at(T::mouse_moved, 20, 20));
    controller.mouse_moved(at(T::mouse_moved, 25, 25));  // same target: nothing
    controller.mouse_moved(at(T::mouse_moved, 50, 150));
    EXPECT_TRUE(lower->my_mouse_is_over);
    EXPECT_FALSE(inner->my_mouse_is_over);
    controller.mouse_moved(at(T::mouse_moved, 150, 50));  // no hover target there
    EXPECT_EQ(*log, (std::vector<std::string>{"inner.mouse_entered", "inner.mouse_exited", "lower.mouse_entered",
                                              "lower.mouse_exited"}));
    EXPECT_EQ(controller.my_mouse_over, nullptr);

    log->clear();
    outer->scroll = true;
    controller.scroll_wheel(at(T::scroll_wheel, 20, 20));
    controller.scroll_wheel(at(T::scroll_wheel, 20, 150));  // nobody accepts below
    EXPECT_EQ(*log, std::vector<std::string>{"outer.scroll_wheel"});

    auto with_menu = lum_make<MenuProbe>("menu", log);
    with_menu->set_frame({0, 0, 100, 40});
    with_menu->menu = true;
    lower->add_sub_view(with_menu);
    EXPECT_TRUE(controller.menu_for_event(at(T::right_mouse_down, 10, 130)));
    EXPECT_FALSE(controller.menu_for_event(at(T::right_mouse_down, 10, 190)));
}

TEST_F(Routing, KeysReachTheLayerFirstResponderOnly) {
    EXPECT_TRUE(controller.key_down(at(T::key_down, 0, 0, GDK_KEY_j)));  // no first responder: dropped
    controller.set_my_first_responder(inner);
    EXPECT_TRUE(controller.key_down(at(T::key_down, 0, 0, GDK_KEY_j)));  // does not accept keys: dropped
    EXPECT_TRUE(log->empty());
    inner->keys = true;
    EXPECT_TRUE(controller.key_down(at(T::key_down, 0, 0, GDK_KEY_Down)));
    inner->handles_keys = false;
    EXPECT_FALSE(controller.key_down(at(T::key_down, 0, 0, GDK_KEY_Home)));  // not handled: GTK carries on
    EXPECT_FALSE(controller.key_up(at(T::key_up, 0, 0, GDK_KEY_Home)));
    EXPECT_EQ(*log, (std::vector<std::string>{"inner.key_down " + std::to_string(GDK_KEY_Down),
                                              "inner.key_down " + std::to_string(GDK_KEY_Home)}));
}

TEST_F(Routing, AppearanceChangesReachViewsUnderAllViewParentsOnly) {
    int inner_before = inner->dark_changes, deep_before = deep->dark_changes;
    controller.hosting_view()->set_forced_appearance(true);
    EXPECT_TRUE(controller.dark_mode);
    EXPECT_TRUE(controller.my_host_layer->dark_mode);
    EXPECT_TRUE(lower->dark_mode);
    EXPECT_FALSE(inner->dark_mode);  // outer also holds a plain layer: its subtree is not visited
    EXPECT_EQ(inner->dark_changes, inner_before);
    EXPECT_EQ(deep->dark_changes, deep_before);
    EXPECT_TRUE(outer->dark_mode);
}

TEST_F(Routing, HooksThatRemoveViewsLeaveTheRoutingSound) {
    // The exit hook of the view left removes the view being entered (its last owner is the tree).
    struct Remover : Probe {
        using Probe::Probe;
        std::function<void()> on_exit, on_down;
        void mouse_exited(const LUMEvent& e) override {
            Probe::mouse_exited(e);
            if (on_exit) on_exit();
        }
        void mouse_down(const LUMEvent& e) override {
            Probe::mouse_down(e);
            if (on_down) on_down();
        }
    };
    auto leaving = lum_make<Remover>("leaving", log);
    leaving->set_frame({0, 0, 50, 40});
    leaving->hover = true;
    auto entered = lum_make<Remover>("entered", log);
    entered->set_frame({0, 40, 50, 40});
    entered->hover = entered->mouse_down_ok = entered->drag = true;
    lower->add_sub_view(leaving);
    lower->add_sub_view(entered);
    std::weak_ptr<Remover> entered_weak = entered;
    entered.reset();
    leaving->on_exit = [&] {
        if (auto e = entered_weak.lock()) e->remove_from_superlayer();
    };
    controller.mouse_moved(at(T::mouse_moved, 10, 130));
    controller.mouse_moved(at(T::mouse_moved, 10, 170));
    EXPECT_EQ(log->back(), "entered.mouse_entered");  // told, and alive while told
    controller.mouse_moved(at(T::mouse_moved, 150, 50));
    EXPECT_TRUE(entered_weak.expired());  // gone once the routing let it go

    // A press whose hook takes its own view out of the tree still ends with the drag's release.
    auto pressed = lum_make<Remover>("pressed", log);
    pressed->set_frame({60, 0, 50, 40});
    pressed->mouse_down_ok = pressed->drag = true;
    lower->add_sub_view(pressed);
    pressed->on_down = [raw = pressed.get()] { raw->remove_from_superlayer(); };
    std::weak_ptr<Remover> pressed_weak = pressed;
    pressed.reset();
    log->clear();
    controller.mouse_down(at(T::mouse_down, 70, 130));
    controller.mouse_up(at(T::mouse_up, 70, 130));
    EXPECT_EQ(*log, (std::vector<std::string>{"pressed.begin_drag", "pressed.mouse_down", "pressed.end_drag", "pressed.mouse_up"}));
    EXPECT_TRUE(pressed_weak.expired());
}

TEST_F(Routing, TabLeavesAHostWhoseLayersTakeNoKeys) {
    EXPECT_FALSE(controller.key_down(at(T::key_down, 0, 0, GDK_KEY_Tab)));
    EXPECT_FALSE(controller.key_down(at(T::key_down, 0, 0, GDK_KEY_ISO_Left_Tab)));
    EXPECT_TRUE(controller.key_down(at(T::key_down, 0, 0, GDK_KEY_a)));  // other keys are still dropped
    controller.set_my_first_responder(inner);
    inner->keys = true;
    controller.key_down(at(T::key_down, 0, 0, GDK_KEY_Tab));  // a layer that takes keys sees Tab first
    EXPECT_EQ(log->back(), "inner.key_down " + std::to_string(GDK_KEY_Tab));
}

TEST_F(Routing, ViewsLoadedBeforeTheirWindowTakeItsScaleAndResizeNeverAnimates) {
    LUMNSViewController early;
    early.view();  // loaded without a window
    auto child = lum_make<Probe>("child", log);
    auto text = layers::Layer::make();
    {
        layers::ScopedTransaction quiet(true);
        child->set_frame({0, 0, 50, 50});
        early.my_host_layer->add_sub_view(child);
        child->add_sublayer(text);
    }
    EXPECT_EQ(child->contents_scale(), 2.0);  // a guess while there is no window
    auto* second = new Gtk::Window();
    second->set_default_size(120, 120);
    second->set_child(early.view());
    second->present();
    ASSERT_TRUE(main_queue::spin_until([&] { return early.hosting_view()->get_width() == 120; }, 5s));
    double scale = early.hosting_view()->get_scale_factor();
    EXPECT_EQ(early.my_host_layer->contents_scale(), scale);
    EXPECT_EQ(child->contents_scale(), scale);
    EXPECT_EQ(text->contents_scale(), scale);

    // A constrained view follows each size step at once, without an implicit animation.
    auto filled = lum_make<Probe>("filled", log);
    early.my_host_layer->add_sub_view(filled);
    filled->constrain_fill_superlayer();
    ASSERT_TRUE(main_queue::spin_until([&] { return filled->frame().size.width == 120; }, 5s));
    filled->remove_all_animations();  // its first placement is not a resize
    second->set_default_size(160, 140);
    ASSERT_TRUE(main_queue::spin_until([&] { return early.hosting_view()->get_width() == 160; }, 5s));
    EXPECT_EQ(filled->frame().size.width, 160);
    EXPECT_FALSE(filled->has_animations());
    second->unset_child();
    second->destroy();
    delete second;
}

// Real input through the X server: a click near the top of the widget reaches the layer at the top of the
// tree, a press on a draggable layer drags it, the pointer's motion hovers.
TEST_F(Routing, RealPointerEventsArriveThroughGtk) {
    RealInput input(GTK_WIDGET(controller.hosting_view()->gobj()));
    ASSERT_TRUE(input.available());
    auto move = [&](int x, int y) { input.move(x, y); };
    auto button = [&](bool down) { input.button(1, down); };
    auto wait_for = [&](const std::string& entry) {
        return main_queue::spin_until([&] { return std::find(log->begin(), log->end(), entry) != log->end(); }, 5s);
    };

    inner->drag = true;
    inner->hover = true;
    move(150, 150);
    move(20, 20);
    EXPECT_TRUE(wait_for("inner.mouse_entered"));
    button(true);
    EXPECT_TRUE(wait_for("inner.mouse_down"));
    move(30, 25);
    EXPECT_TRUE(wait_for("inner.mouse_dragged"));
    button(false);
    EXPECT_TRUE(wait_for("inner.mouse_up"));
    lower->mouse_down_ok = true;
    move(50, 180);  // near the bottom: the lower layer, not the top one
    button(true);
    button(false);
    EXPECT_TRUE(wait_for("lower.mouse_up"));
    EXPECT_EQ(std::count(log->begin(), log->end(), "inner.mouse_down"), 1);

    // A right press on a layer with a menu shows the menu, which takes the pointer: the layer still hears the
    // release of its button.
    auto with_menu = lum_make<MenuProbe>("menu", log);
    with_menu->set_frame({100, 0, 100, 40});
    with_menu->menu = with_menu->mouse_down_ok = true;
    lower->add_sub_view(with_menu);
    move(150, 140);
    input.button(3, true);
    input.button(3, false);
    EXPECT_TRUE(wait_for("menu.right_mouse_up"));
    EXPECT_EQ(std::count(log->begin(), log->end(), "menu.right_mouse_up"), 1);
    input.key(GDK_KEY_Escape);
}

}  // namespace
