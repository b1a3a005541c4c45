#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "GLibComplaints.h"
#include "LogCapture.h"
#include "Platform/Foundation/MainQueue.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Platform/Foundation/UserDefaults.h"
#include "TempHome.h"
#include "ViewKit/Base/CVTGenericWindowController.h"
#include "ViewKit/Windows/CVTPresenterUtility.h"
#include "ViewKit/Windows/CVTWaitingViewController.h"
#include "ViewKit/Windows/CVTWindowState.h"
#include "ViewKit/Windows/WindowPlace.h"

// The X11 headers define short macros (None, Status, Bool): they come after every C++ header.
#include <gdk/x11/gdkx.h>

using namespace vantor;
using namespace std::chrono_literals;

namespace windows_tests {

class Windows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
        main_queue::adopt_current_thread();
    }
    void SetUp() override { UserDefaults::standard().set_file(dir_.path() / "defaults.ini"); }
    void TearDown() override { UserDefaults::standard().set_file({}); }
    static std::optional<std::string> stored(const std::string& key) {
        return UserDefaults::standard().string_for_key(key);
    }
    test::TempDir dir_;
};

struct KeepingOwner : CVTManageWindowControllerProtocol {
    std::shared_ptr<CVTGenericWindowController> held;
    void window_controller_did_close(CVTGenericWindowController&) override { held.reset(); }
};

TEST_F(Windows, FrameForKeyTakesAStoredFrameWholeElseCentresTheSizeOnTheScreen) {
    // The test display is 1280 × 800.
    const CVTWindowFrame centred{240, 100, 800, 600};
    EXPECT_EQ(CVTWindowState::frame_for_key(std::nullopt, 800, 600), centred);
    EXPECT_EQ(CVTWindowState::frame_for_key("main_window", 800, 600), centred);
    UserDefaults::standard().set("main_window", std::string());
    EXPECT_EQ(CVTWindowState::frame_for_key("main_window", 800, 600), centred);  // empty counts as none
    UserDefaults::standard().set("main_window", std::string("garbage"));
    EXPECT_EQ(CVTWindowState::frame_for_key("main_window", 800, 600), centred);
    UserDefaults::standard().set("main_window", std::string("10 20 900 700"));
    EXPECT_EQ(CVTWindowState::frame_for_key("main_window", 800, 600), (CVTWindowFrame{10, 20, 900, 700, true}));
    // A size kept where the place could not be read (Wayland) opens centred.
    UserDefaults::standard().set("main_window", std::string("900 700"));
    EXPECT_EQ(CVTWindowState::frame_for_key("main_window", 800, 600), (CVTWindowFrame{190, 50, 900, 700}));
    for (const char* damaged : {"10 20 900", "10 20 900 700 5", "10 20 900 700x"}) {
        UserDefaults::standard().set("main_window", std::string(damaged));
        EXPECT_EQ(CVTWindowState::frame_for_key("main_window", 800, 600), centred) << damaged;
    }
}

TEST_F(Windows, ASizeIsRecordedAsItChangesUntilTheWindowFirstCloses) {
    auto owner = std::make_shared<KeepingOwner>();
    UserDefaults::standard().set("action_framex", std::string("0 0 700 500"));
    auto controller = make_window_controller<CVTGenericWindowController>("action_framex", owner);
    owner->held = controller;
    auto* window = controller->window();
    int width = 0, height = 0;
    window->get_default_size(width, height);
    EXPECT_EQ(width, 700);  // the stored size comes back
    EXPECT_EQ(height, 500);
    window->present();

    window->set_default_size(900, 650);
    EXPECT_EQ(stored("action_framex"), "0 0 900 650");
    window->set_default_size(700, 500);
    EXPECT_EQ(stored("action_framex"), "0 0 700 500");  // back where it was: written again

    window->close();
    EXPECT_EQ(owner->held, nullptr);
    window->set_default_size(1000, 700);  // a closed window is no longer recorded
    EXPECT_EQ(stored("action_framex"), "0 0 700 500");

    // Without a key nothing is stored.
    auto unkeyed = make_window_controller<CVTGenericWindowController>(std::nullopt, owner);
    unkeyed->window()->set_default_size(850, 610);
    EXPECT_EQ(stored("action_framex"), "0 0 700 500");
    EXPECT_EQ(unkeyed->window_state, nullptr);
}

// Under X11 (Xvfb here, with no window manager: every new window maps at 0,0) a window's place is kept with
// its size as it moves, and a window opened under the same key comes back there when that lies on a monitor;
// every window the presenter opens steps 20 right and 50 down from a window already at its spot.
TEST_F(Windows, UnderX11APlaceIsKeptWithTheSizeAndComesBackWhenOnAMonitor) {
    auto owner = std::make_shared<KeepingOwner>();
    auto open = [&](const char* key) {
        auto controller = make_window_controller<CVTGenericWindowController>(key, owner);
        owner->held = controller;
        controller->window()->present();
        EXPECT_TRUE(main_queue::spin_until([&] { return x11_window_origin(*controller->window()).has_value(); }, 10s));
        return controller;
    };
    auto origin = [](Gtk::Window& w) { return x11_window_origin(w).value_or(WindowOrigin{-1, -1}); };

    auto first = open("contact_framex");
    int width = 0, height = 0;
    first->window()->get_default_size(width, height);
    auto size = " " + std::to_string(width) + " " + std::to_string(height);
    // The user moves it (the window manager's move, done here by hand).
    auto* surface = gtk_native_get_surface(GTK_NATIVE(first->window()->gobj()));
    auto* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XMoveWindow(display, gdk_x11_surface_get_xid(surface), 300, 200);
    XFlush(display);
    ASSERT_TRUE(main_queue::spin_until([&] { return stored("contact_framex") == "300 200" + size; }, 10s))
        << stored("contact_framex").value_or("none");
    first->window()->close();
    main_queue::spin_until([] { return false; }, 100ms);

    auto again = open("contact_framex");
    EXPECT_TRUE(main_queue::spin_until([&] { return origin(*again->window()) == WindowOrigin{300, 200}; }, 10s))
        << origin(*again->window()).first << "," << origin(*again->window()).second;
    again->window()->close();

    // A place off every monitor (a screen since unplugged) is not taken.
    UserDefaults::standard().set("contact_framex", "5000 5000" + size);
    auto lost = open("contact_framex");
    main_queue::spin_until([] { return false; }, 200ms);
    EXPECT_EQ(origin(*lost->window()), (WindowOrigin{0, 0}));
    lost->window()->close();
    main_queue::spin_until([] { return false; }, 100ms);

    // Two presenter windows: the second steps past the first.
    auto one = std::make_shared<CVTWaitingViewController>("One");
    auto two = std::make_shared<CVTWaitingViewController>("Two");
    CVTPresenterUtility::present(nullptr, one, false);
    CVTPresenterUtility::present(nullptr, two, false);
    auto* one_window = dynamic_cast<Gtk::Window*>(one->view().get_root());
    auto* two_window = dynamic_cast<Gtk::Window*>(two->view().get_root());
    ASSERT_TRUE(one_window && two_window);
    EXPECT_TRUE(main_queue::spin_until([&] { return origin(*two_window) == WindowOrigin{20, 50}; }, 10s))
        << origin(*two_window).first << "," << origin(*two_window).second;
    EXPECT_EQ(origin(*one_window), (WindowOrigin{0, 0}));
    CVTPresenterUtility::dismiss(one, nullptr);
    CVTPresenterUtility::dismiss(two, nullptr);
}

TEST_F(Windows, WaitingViewShowsItsTextInPlaceOfTheDefault) {
    CVTWaitingViewController plain;
    plain.view();
    EXPECT_EQ(plain.label()->get_text(), "Waiting...");
    EXPECT_EQ(plain.preferred_width, 400);
    EXPECT_EQ(plain.preferred_height, 100);
    CVTWaitingViewController removing("Removing...");
    removing.view();
    EXPECT_EQ(removing.label()->get_text(), "Removing...");
}

TEST_F(Windows, AModalPresenterWindowRunsUntilDismissedThenIsForgotten) {
    auto waiting = std::make_shared<CVTWaitingViewController>();
    bool completed = false;
    bool shown_while_running = false;
    Glib::signal_timeout().connect_once(
        [&] {
            shown_while_running = waiting->view().get_mapped() && CVTPresenterUtility::open_window_count() == 1;
            CVTPresenterUtility::dismiss_after_delay(waiting, [&] { completed = true; });
        },
        200);
    CVTPresenterUtility::present(nullptr, waiting, true);  // returns once dismissed
    EXPECT_TRUE(shown_while_running);
    EXPECT_TRUE(completed);
    EXPECT_EQ(CVTPresenterUtility::open_window_count(), 0u);
}

TEST_F(Windows, WithAParentTheControllerBecomesASheetAndDismissingItCallsNoCompletion) {
    test::LogCapture log;
    auto parent = std::make_shared<CVTWaitingViewController>("Parent");
    Gtk::Window parent_window;
    parent_window.set_child(parent->view());
    parent_window.present();
    auto sheet = std::make_shared<CVTWaitingViewController>("Removing...");
    CVTPresenterUtility::present(parent, sheet, true);  // a sheet never runs modally
    auto* sheet_window = dynamic_cast<Gtk::Window*>(sheet->view().get_root());
    ASSERT_NE(sheet_window, nullptr);
    EXPECT_EQ(sheet_window->get_transient_for(), &parent_window);
    EXPECT_TRUE(sheet_window->get_modal());
    EXPECT_EQ(CVTPresenterUtility::open_window_count(), 0u);

    bool completed = false;
    CVTPresenterUtility::dismiss(sheet, [&] { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(sheet->view().get_root(), nullptr);
    EXPECT_EQ(log.count_starting_with("dismiss missing controller "), 1);

    // A window shown without a parent and without modal returns at once and stays until dismissed.
    auto plain = std::make_shared<CVTWaitingViewController>();
    CVTPresenterUtility::present_after_delay(plain, nullptr, false);
    ASSERT_TRUE(main_queue::spin_until([&] { return CVTPresenterUtility::open_window_count() == 1; }, 60s));
    auto* plain_window = plain->view().get_root();
    ASSERT_NE(plain_window, nullptr);
    auto freed = std::make_shared<bool>(false);
    g_object_weak_ref(
        G_OBJECT(plain_window->gobj()),
        [](gpointer data, GObject*) {
            auto* flag = static_cast<std::shared_ptr<bool>*>(data);
            **flag = true;
            delete flag;
        },
        new std::shared_ptr<bool>(freed));
    test::GLibComplaints complaints;
    CVTPresenterUtility::dismiss(plain, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(CVTPresenterUtility::open_window_count(), 0u);
    // The window, closed as soon as it showed, is freed while its X events are still on their way; the frames
    // after must not reach it (GObject warns of the cast, or the process crashes). Once it is freed, every event
    // the server has sent is read.
    ASSERT_TRUE(main_queue::spin_until([&] { return *freed; }, 30s));
    gdk_display_sync(gdk_display_get_default());
    EXPECT_TRUE(main_queue::spin_until([] { return !g_main_context_pending(nullptr); }, 10s));
    EXPECT_EQ(complaints.count_containing("invalid unclassed pointer"), 0) << testing::PrintToString(complaints.said);
}

TEST_F(Windows, OpenUrlReportsWhatTheDesktopCouldNotOpen) {
    CVTPreferenceData::shared().set_value("pref_open_link_in_bg", 1LL);
    EXPECT_FALSE(CVTPresenterUtility::open_url("vantor-no-handler:whatever"));
    CVTPreferenceData::shared().remove_value("pref_open_link_in_bg");
    EXPECT_FALSE(CVTPresenterUtility::open_url("vantor-no-handler:whatever"));
}

}  // namespace windows_tests
