#include <gtest/gtest.h>
#include <gtkmm.h>

#include "Platform/AppKit/ApplicationActivity.h"
#include "Platform/AppKit/ApplicationWindows.h"
#include "Platform/Foundation/MainQueue.h"
#include "RegisteredApplication.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

class ComposerLike : public WindowContentController {};
class ReaderLike : public WindowContentController {};
class Pane : public Gtk::Box {};

Glib::RefPtr<Gtk::Application> registered_application() {
    return test::registered_application("org.vantor.test.appkit");
}

TEST(ApplicationWindows, QueriesSeeVisibilityControllersAndTheResponderChain) {
    auto app = registered_application();
    Gtk::Window main_window, hidden_composer, shown_composer, reader;
    ComposerLike composer_a, composer_b;
    ReaderLike reader_controller;
    set_window_controller(hidden_composer, &composer_a);
    set_window_controller(shown_composer, &composer_b);
    set_window_controller(reader, &reader_controller);

    // No key window and no main window: nothing in the chain.
    EXPECT_EQ((first_responder_of_class<Gtk::Window>(*app, nullptr)), nullptr);

    // No window is active: the chain starts in the main window, runs from its focused widget through the
    // parents to the window and then its controller.
    auto* pane = Gtk::make_managed<Pane>();
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    pane->append(*entry);
    reader.set_child(*pane);
    reader.set_focus(*entry);
    app->add_window(reader);
    ASSERT_EQ(key_window(*app, &reader), &reader);
    EXPECT_EQ(first_responder_of_class<Gtk::Entry>(*app, &reader), entry);
    EXPECT_EQ(first_responder_of_class<Pane>(*app, &reader), pane);
    EXPECT_EQ(first_responder_of_class<Gtk::Window>(*app, &reader), &reader);
    EXPECT_EQ(first_responder_of_class<ReaderLike>(*app, &reader), &reader_controller);
    EXPECT_EQ(first_responder_of_class<ComposerLike>(*app, &reader), nullptr);

    for (auto* window : {&main_window, &hidden_composer, &shown_composer}) app->add_window(*window);
    main_window.show();
    shown_composer.show();
    reader.show();

    EXPECT_EQ(all_windows(*app).size(), 4u);
    auto visible = visible_windows(*app);
    EXPECT_EQ(visible.size(), 3u);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), &hidden_composer), 0);
    // A hidden composer is not among the visible ones.
    EXPECT_EQ(visible_windows_with_controller<ComposerLike>(*app), std::vector<Gtk::Window*>{&shown_composer});
    EXPECT_EQ(visible_controllers<ComposerLike>(*app), std::vector<ComposerLike*>{&composer_b});

    for (auto* window : {&main_window, &hidden_composer, &shown_composer, &reader}) app->remove_window(*window);
}

TEST(ApplicationActivity, MovingFocusBetweenOwnWindowsNeitherResignsNorBecomesActiveAgain) {
    bool any_active = false;
    ApplicationActivity activity([&] { return any_active; }, 100ms);
    std::vector<std::string> events;
    activity.on_became_active = [&] { events.push_back("active"); };
    activity.on_resigned_active = [&] { events.push_back("resign"); };
    auto change = [&](bool now) {
        any_active = now;
        activity.window_activity_changed();
    };

    change(true);
    EXPECT_EQ(events, std::vector<std::string>{"active"});
    // The main window loses focus to a dialog of ours: a moment with no active window, then the dialog.
    change(false);
    main_queue::spin_until([] { return false; }, 20ms);
    change(true);
    main_queue::spin_until([] { return false; }, 250ms);
    EXPECT_EQ(events, std::vector<std::string>{"active"});
    EXPECT_TRUE(activity.is_active());

    // Another application takes the focus: resigned once, after the settle time.
    change(false);
    change(false);
    EXPECT_TRUE(main_queue::spin_until([&] { return events.size() == 2; }, 2s));
    main_queue::spin_until([] { return false; }, 250ms);
    EXPECT_EQ(events, (std::vector<std::string>{"active", "resign"}));
    change(true);
    EXPECT_EQ(events, (std::vector<std::string>{"active", "resign", "active"}));
}

}  // namespace
