// The auxiliary windows close from the keyboard, with real keys on the test's own display.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <X11/keysym.h>

#include <functional>

#include "MainWindow/ActionsWindow/CVTActionWindowController.h"
#include "MainWindow/CVTWindowController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "RealInput.h"
#include "TempHome.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// Each of the three windows is opened twice, once for Escape and once for Control-W, so every
// round also shows that a closed window can be opened again.
TEST(AuxiliaryWindowKeys, EscapeAndControlWCloseEachWindow) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::TempDir dir;
    // Window settings go to a file in the temporary directory, and the last line of the test
    // detaches it before the directory is removed.
    UserDefaults::standard().set_file(dir.path() / "defaults.ini");
    auto windows = std::make_shared<CVTAuxiliaryWindows>(nullptr);
    struct Case {
        const char* name;
        std::function<void()> show;
        // A getter and not a stored pointer, because the controller is created by `show` and gone
        // after closing.
        std::function<CVTWindowController*()> controller;
    };
    const Case cases[] = {
        {"preferences", [&] { windows->preference_out(); }, [&] { return windows->my_preference_controller.get(); }},
        {"contacts", [&] { windows->show_contacts(); }, [&] { return windows->my_contact_controller.get(); }},
        {"actions", [&] { windows->show_actions(); },
         [&]() -> CVTWindowController* { return windows->my_action_controller.get(); }},
    };
    for (const auto& c : cases) {
        for (auto [keysym, modifiers] : {std::pair<unsigned long, unsigned>{XK_Escape, 0}, {XK_w, GDK_CONTROL_MASK}}) {
            SCOPED_TRACE(std::string(c.name) + (modifiers ? " Ctrl+W" : " Escape"));
            c.show();
            auto* controller = c.controller();
            ASSERT_TRUE(controller);
            ASSERT_TRUE(main_queue::spin_until([&] { return controller->window().get_mapped(); }, 20s));
            test::RealInput keys(GTK_WIDGET(controller->window().gobj()));
            ASSERT_TRUE(keys.available());
            // Keys reach only the focused window, so focus is requested and then awaited before
            // the key is sent.
            keys.focus_window();
            ASSERT_TRUE(main_queue::spin_until([&] { return controller->window().is_active(); }, 20s));
            keys.key(keysym, modifiers);
            // Closing is judged by the owner having dropped its controller. The `controller`
            // pointer may dangle by now and must not be used.
            EXPECT_TRUE(main_queue::spin_until([&] { return c.controller() == nullptr; }, 20s));
        }
    }
    UserDefaults::standard().set_file({});
}

}  // namespace
