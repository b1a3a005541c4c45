#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "MainWindow/CVTKeyBoardEvents.h"

using namespace vantor;

namespace {

// The controllers on the window that see keys before its widgets do.
std::vector<GtkEventController*> capture_key_controllers(Gtk::Window& window) {
    std::vector<GtkEventController*> out;
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window.gobj()));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
            gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
            out.push_back(controller);
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return out;
}

TEST(KeyBoardEvents, InstalledOnceOnTheWindowAndEveryKeyGoesOn) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    Gtk::Window window;
    auto before = capture_key_controllers(window).size();
    CVTKeyBoardEvents events;
    EXPECT_FALSE(events.monitoring());
    events.start_monitoring(window);
    events.start_monitoring(window);  // a second start installs nothing more
    EXPECT_TRUE(events.monitoring());
    auto monitors = capture_key_controllers(window);
    ASSERT_EQ(monitors.size(), before + 1);

    // No shortcut is mapped: the monitor takes no key, with or without modifiers.
    for (auto [keyval, state] : {std::pair{GDK_KEY_e, GdkModifierType(0)}, std::pair{GDK_KEY_Delete, GdkModifierType(0)},
                                 std::pair{GDK_KEY_r, GDK_CONTROL_MASK}}) {
        gboolean taken = TRUE;
        g_signal_emit_by_name(monitors.back(), "key-pressed", keyval, 0u, state, &taken);
        EXPECT_FALSE(taken) << keyval;
    }
}

}  // namespace
