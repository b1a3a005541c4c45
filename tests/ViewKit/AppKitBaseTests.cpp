/*
 * Exercises window controllers, view controllers, constraint helpers and small widget helpers
 * against live GTK widgets. The suite setup initialises GTK before the first test, and the tests
 * build their widgets on top of that. Timers and queued work run when the main loop is turned,
 * either by a modal loop or by main_queue::spin_until, so a check placed before such a call sees
 * the state in which nothing delayed has happened. Weak pointers show when a controller has been
 * released by its owner.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <fstream>

#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "TempHome.h"
#include "ViewKit/Base/CVTGenericWindowController.h"
#include "ViewKit/Base/CVTToggleButton.h"
#include "ViewKit/Base/ViewExtensions.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

class AppKitBase : public ::testing::Test {
protected:
    // gtk_init() ends the process if no display can be opened. The gtkmm internals are initialised
    // by hand because no Gtk::Application is created here to do it, and wrappers made before that
    // would not work.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

struct Owner : CVTManageWindowControllerProtocol {
    int closed = 0;
    std::shared_ptr<CVTGenericWindowController> held;
    void window_controller_did_close(CVTGenericWindowController&) override {
        ++closed;
        // This can drop the last strong reference while the controller is still reporting its
        // close, so the notification has to survive its own object being let go.
        held.reset();
    }
};

TEST_F(AppKitBase, CloseTellsTheOwnerOnceAndOnlyWhileBothLive) {
    auto owner = std::make_shared<Owner>();
    owner->held = std::make_shared<CVTGenericWindowController>();
    std::weak_ptr<CVTGenericWindowController> weak = owner->held;
    owner->held->load(owner);
    // The window is reached through a plain pointer, which must not be used after close(): the
    // owner has released the controller by then.
    auto* window = owner->held->window();
    int width = 0, height = 0;
    window->get_default_size(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    int min_w = 0, min_h = 0;
    window->get_size_request(min_w, min_h);
    EXPECT_EQ(min_w, 800);
    window->present();
    window->close();
    EXPECT_EQ(owner->closed, 1);
    EXPECT_TRUE(weak.expired());  // the owner dropped it

    // A second close of a window whose observer already fired does not reach the owner again.
    auto second = std::make_shared<CVTGenericWindowController>();
    // The local pointer keeps this controller alive after the owner drops it, so the same window
    // can be shown and closed again. The count goes from 1 to 2, not to 3.
    owner->held = second;
    second->load(owner);
    second->window()->present();
    second->window()->close();
    second->window()->present();
    second->window()->close();
    EXPECT_EQ(owner->closed, 2);

    // An owner that is gone is not called.
    auto third = std::make_shared<CVTGenericWindowController>();
    {
        auto short_lived = std::make_shared<Owner>();
        third->load(short_lived);
    }
    third->window()->present();
    third->window()->close();
    // The close observer must be empty after the close even though there was no owner left to
    // tell.
    EXPECT_FALSE(third->observer_close);
}

TEST_F(AppKitBase, DismissStopsTheModalLoopBeforeTheWindowCloses) {
    auto controller = std::make_shared<CVTGenericWindowController>();
    controller->load({});
    std::vector<std::string> order;
    // Passing false as the last argument connects the handler ahead of the default close handling,
    // and returning false from it lets the close go on.
    controller->window()->signal_close_request().connect(
        [&] {
            order.push_back(controller->modal ? "close while modal flag set" : "close");
            return false;
        },
        false);
    // The timeout is dispatched by the modal loop itself, so dismiss() is called from inside
    // run_modal(), while the flag is still set.
    Glib::signal_timeout().connect_once([&] {
        EXPECT_TRUE(controller->modal);
        controller->dismiss();
    }, 50);
    controller->run_modal();
    order.push_back("loop ended");
    EXPECT_FALSE(controller->modal);
    // Two entries, the loop's own being last, mean that a single close request was delivered and
    // that it came before run_modal() returned.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order.back(), "loop ended");
}

TEST_F(AppKitBase, ClosingAModalWindowEndsTheLoopWhileTheOwnerLetsItsControllerGo) {
    // The owner holds the only reference and drops it when the window closes, inside the loop: the loop keeps
    // the controller until it returns, and the close button ends the loop as dismissing does.
    auto owner = std::make_shared<Owner>();
    owner->held = std::make_shared<CVTGenericWindowController>();
    std::weak_ptr<CVTGenericWindowController> weak = owner->held;
    owner->held->load(owner);
    CVTGenericWindowController* running = owner->held.get();
    // The locked pointer lives until the end of this statement, so the controller exists
    // throughout close(), yet the test keeps no lasting reference that would hide a leak.
    Glib::signal_timeout().connect_once([&] { weak.lock()->window()->close(); }, 50);
    bool timed_out = false;
    // If the close did not end the loop, this would dismiss it after five seconds, so the test
    // fails instead of hanging. Returning false removes the timeout once it has fired.
    auto guard = Glib::signal_timeout().connect([&] {
        timed_out = true;
        if (auto c = weak.lock()) c->dismiss();
        return false;
    }, 5000);
    running->run_modal();  // returns on the close alone
    // The timeout refers to locals of this test, so it has to be gone before they are.
    guard.disconnect();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(owner->closed, 1);
    EXPECT_TRUE(weak.expired());  // let go once the loop returned
}

TEST_F(AppKitBase, ControllersPassTheLoadSignalToConformingChildrenOnly) {
    struct Child : CVTViewController {
        int loaded = 0;
        void post_load_interface() override {
            ++loaded;
            // The base implementation carries the signal on to this child's own children; without
            // this call the grandchild's counter would stay at 0.
            CVTViewController::post_load_interface();
        }
    };
    auto parent = std::make_shared<CVTViewController>();
    auto direct = std::make_shared<Child>();
    auto plain = std::make_shared<ViewController>();  // does not conform
    auto hidden = std::make_shared<Child>();
    // This child conforms, but it sits under a controller that does not, so the signal stops at
    // its parent and never reaches it.
    plain->child_view_controllers.push_back(hidden);
    direct->child_view_controllers.push_back(std::make_shared<Child>());
    parent->child_view_controllers = {direct, plain};
    parent->post_load_interface();
    EXPECT_EQ(direct->loaded, 1);
    EXPECT_EQ(static_cast<Child&>(*direct->child_view_controllers[0]).loaded, 1);
    EXPECT_EQ(hidden->loaded, 0);

    EXPECT_EQ(parent->view().name, "CVTViewController");
    EXPECT_FALSE(parent->dark_mode);
    // Only the view is told about the appearance; the controller's dark_mode has to follow without
    // a call to the controller.
    parent->view().set_forced_appearance(true);
    EXPECT_TRUE(parent->dark_mode);
    test::LogCapture logs(CVTEnvironment::dev);
    parent.reset();
    // Verbose lines are written only where the environment logs at verbose level; the call must not fail.
}

TEST_F(AppKitBase, PinsNegateInsetsAndNeedASuperview) {
    test::LogCapture logs;
    CVTView super;
    Gtk::Label a("a"), b("b"), lonely("x");
    super.add_subview(a);
    super.add_subview(b);
    auto right = pin_right_to_superview(a, 12);
    ASSERT_TRUE(right);
    // A constraint reads target = source + constant, so an inset of 12 from the right edge is
    // a.right = super.right - 12.
    EXPECT_EQ(right->get_constant(), -12);
    EXPECT_EQ(right->get_target_attribute(), Gtk::Constraint::Attribute::RIGHT);
    auto gap = pin_right_to_left_of(a, b, 8);
    EXPECT_EQ(gap->get_constant(), -8);
    EXPECT_EQ(gap->get_source_attribute(), Gtk::Constraint::Attribute::LEFT);
    // The gap runs downwards, in the direction of growing y, so it keeps its sign: b.top =
    // a.bottom + 4.
    EXPECT_EQ(pin_top_to_bottom_of(b, a, 4)->get_constant(), 4);
    EXPECT_FALSE(pin_top_to_superview(lonely, 3));
    EXPECT_TRUE(logs.contains("missing superview"));
    EXPECT_FALSE(set_width(lonely, 40));  // no constraint layout: a size request instead
    int w = 0, h = 0;
    lonely.get_size_request(w, h);
    EXPECT_EQ(w, 40);

    set_hidden_if_changed(lonely, true);
    EXPECT_FALSE(lonely.get_visible());
    set_visible_if_changed(lonely, true);
    EXPECT_TRUE(lonely.get_visible());
    super.unparent();
}

TEST_F(AppKitBase, RowMovesToggleImagesSpinnerTextAndThumbnails) {
    Gtk::ListBox list;
    for (int i = 0; i < 3; ++i) list.append(*Gtk::make_managed<Gtk::Label>(std::to_string(i)));
    select_previous_row(list);
    EXPECT_EQ(list.get_selected_row(), nullptr);  // no selection: nothing
    select_next_row(list);
    EXPECT_EQ(list.get_selected_row()->get_index(), 0);
    select_previous_row(list);  // first row: nothing
    EXPECT_EQ(list.get_selected_row()->get_index(), 0);
    // From row 0, two steps reach row 2 and the third has nowhere to go.
    select_next_row(list);
    select_next_row(list);
    select_next_row(list);  // last row: nothing
    EXPECT_EQ(list.get_selected_row()->get_index(), 2);

    CVTToggleButton toggle;
    auto on = quicklook_thumbnail("/nonexistent/file.txt", false, 16, 16);
    ASSERT_TRUE(on);  // falls back to an icon
    toggle.on_image = on;
    toggle.set_state(1);
    EXPECT_EQ(toggle.shown_image(), on);
    toggle.set_state(2);
    EXPECT_EQ(toggle.shown_image(), on);  // unknown state keeps the picture
    // No picture was given for state 0, so the toggle shows none.
    toggle.set_state(0);
    EXPECT_FALSE(toggle.shown_image());

    EXPECT_EQ(size_constrained_to({}, 100, 100), layers::Size(0, 0));
    // The limit of 60 forces the line to wrap, so the height passes what a single line at size 13
    // needs.
    auto size = size_constrained_to({"a long line of text that wraps", "", 13}, 60, 1000);
    EXPECT_LE(size.width, 60);
    EXPECT_GT(size.height, 20);

    test::TempDir dir;
    auto png = (dir.path() / "pixel.png").string();
    // The 50 by 30 picture fits the 20 by 12 box at a scale of 0.4 on both sides, so the expected
    // width is the full 20.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 30);
    cairo_surface_write_to_png(surface, png.c_str());
    cairo_surface_destroy(surface);
    Glib::RefPtr<Gdk::Paintable> thumbnail;
    request_quicklook_thumbnail(png, false, 20, 12, [&](Glib::RefPtr<Gdk::Paintable> p) { thumbnail = p; });
    EXPECT_FALSE(thumbnail);  // always later
    ASSERT_TRUE(main_queue::spin_until([&] { return bool(thumbnail); }, 5s));
    EXPECT_EQ(thumbnail->get_intrinsic_width(), 20);

    Gtk::Spinner spinner;
    spinner.set_visible(false);
    // Starting and stopping in a row must still give a visible spell of spinning: nothing happens
    // at once, the spinner is running 300 ms later, and then it stops and hides without another
    // call.
    set_spinner_running(spinner, true);
    set_spinner_running(spinner, false);
    EXPECT_FALSE(spinner.get_spinning());  // nothing at once
    // The condition is never true, so this turns the main loop for the whole 300 ms.
    main_queue::spin_until([] { return false; }, 300ms);
    EXPECT_TRUE(spinner.get_spinning());
    EXPECT_TRUE(spinner.get_visible());
    ASSERT_TRUE(main_queue::spin_until([&] { return !spinner.get_spinning(); }, 3s));
    EXPECT_FALSE(spinner.get_visible());
}

}  // namespace
