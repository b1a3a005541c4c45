/*
 * Checks that the auxiliary windows exist once each and remember their size. Showing contacts
 * twice gives the same controller; closing drops it and saves the frame under its key, and the
 * next show builds a new window from that saved value. The defaults live in a temporary file,
 * which is detached at the end.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "MainWindow/ActionsWindow/CVTActionWindowController.h"
#include "MainWindow/CVTWindowController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "TempHome.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

TEST(AuxiliaryWindows, OneOfEachUntilClosedThenANewOneAtTheSavedFrame) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::TempDir dir;
    UserDefaults::standard().set_file(dir.path() / "defaults.ini");
    auto windows = std::make_shared<CVTAuxiliaryWindows>(nullptr);

    windows->show_contacts();
    auto* first = windows->my_contact_controller.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->frame_key(), "contact_framex");
    windows->show_contacts();
    EXPECT_EQ(windows->my_contact_controller.get(), first);  // the same window comes forward

    first->window().set_default_size(612, 433);
    first->window().close();
    // The owner lets go of the controller some time after `close`, so `first` must not be touched
    // from here on.
    ASSERT_TRUE(main_queue::spin_until([&] { return windows->my_contact_controller == nullptr; }, 5s));
    EXPECT_EQ(UserDefaults::standard().string_for_key("contact_framex"), "0 0 612 433");

    windows->show_contacts();
    ASSERT_NE(windows->my_contact_controller, nullptr);
    int width = 0, height = 0;
    // Reads back the 612 by 433 set on the closed window, which can only have come through the
    // saved "0 0 612 433".
    windows->my_contact_controller->window().get_default_size(width, height);
    EXPECT_EQ(width, 612);
    EXPECT_EQ(height, 433);

    windows->preference_out();
    windows->show_actions();
    EXPECT_EQ(windows->my_preference_controller->frame_key(), "preference_framex");
    EXPECT_EQ(windows->my_action_controller->frame_key(), "action_framex");
    UserDefaults::standard().set_file({});
}

}  // namespace
