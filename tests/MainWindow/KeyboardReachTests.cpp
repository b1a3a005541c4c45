// The main window with the keyboard alone, through real X keys: Tab shows where the keyboard is on the layer
// views, and F10 with the arrows and Return runs a command of the menu bar.
#include <gtest/gtest.h>

#include "MainWindow/CVTKeyBoardEvents.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "MainWindow/Sidebar/CVTFolderViewController.h"
#include "MessageListWindow.h"
#include "Platform/Foundation/UndoManager.h"
#include "RenderCapture.h"
#include "ViewKit/Layers/LUMNSControllerView.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

void collect_layer_views(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    if (dynamic_cast<LUMNSControllerView*>(Glib::wrap(widget))) out.push_back(widget);
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        collect_layer_views(child, out);
    }
}

class KeyboardReach : public test::MessageListWindow {
protected:
    std::shared_ptr<CVTAppMenu> menu;
    CVTKeyBoardEvents keys;

    void open_with_menu_bar(const std::string& name) {
        mailbox(name, 3, {});
        menu = CVTAppMenu::create(std::make_shared<UndoManager>());
        open_inbox(menu->main_menu);
        window->insert_action_group("win", menu->actions);
        keys.start_monitoring(*window, main->view());
        input().focus_window();
        ASSERT_TRUE(main_queue::spin_until([&] { return window->is_active(); }, 60s));
    }
    test::RealInput input() { return test::RealInput(GTK_WIDGET(list().hosting_view()->gobj())); }
    GtkWidget* focus() { return GTK_WIDGET(window->get_focus() ? window->get_focus()->gobj() : nullptr); }
    test::Pixels on_screen(GtkWidget* widget) {
        EXPECT_TRUE(test::wait_for_painted_frame(widget, 10s));
        return test::screen_pixels(widget);
    }
};

// Tab reaches the folder list and the message list, and each then shows a ring along its whole edge.
TEST_F(KeyboardReach, TabRingsEachLayerViewItReaches) {
    open_with_menu_bar("rings");
    std::vector<GtkWidget*> views;
    collect_layer_views(GTK_WIDGET(window->gobj()), views);
    auto* folders = GTK_WIDGET(main->folder_view_controller->hosting_view()->gobj());
    auto* messages = GTK_WIDGET(list().hosting_view()->gobj());
    std::set<GtkWidget*> ringed;
    for (int press = 0; press < 30 && !(ringed.contains(folders) && ringed.contains(messages)); ++press) {
        std::map<GtkWidget*, test::Pixels> before;
        for (auto* view : views) {
            if (view != focus() && gtk_widget_get_mapped(view)) before[view] = on_screen(view);
        }
        auto* was = focus();
        input().key(GDK_KEY_Tab);
        ASSERT_TRUE(main_queue::spin_until([&] { return focus() != was; }, 30s)) << "press " << press;
        auto* now = focus();
        if (!before.contains(now)) continue;
        EXPECT_TRUE(main_queue::spin_until([&] { return on_screen(now).edge_changed_from(before[now]) > 0.9; }, 10s))
            << G_OBJECT_TYPE_NAME(now) << " at press " << press << ": " << on_screen(now).edge_changed_from(before[now]);
        ringed.insert(now);
    }
    EXPECT_TRUE(ringed.contains(folders));
    EXPECT_TRUE(ringed.contains(messages));
}

// F10 opens the menu bar's first menu while the list has the keyboard; Right moves to the next menus, Down to an
// item, and Return runs it: the selected thread is archived on Gmail.
TEST_F(KeyboardReach, F10ArrowsAndReturnRunAMenuCommand) {
    open_with_menu_bar("menubar");
    click("topic 2");
    ASSERT_EQ(window->get_focus(), list().hosting_view());
    input().key(GDK_KEY_F10);
    ASSERT_TRUE(test::still_menu_item(GTK_WIDGET(window->gobj()), "Quit", 30s));
    auto focused_text = [&]() -> std::string {
        auto* widget = focus();
        if (!widget || !g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "text")) return {};
        g_autofree gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        return text ? text : "";
    };
    input().key(GDK_KEY_Right);
    ASSERT_TRUE(test::still_menu_item(GTK_WIDGET(window->gobj()), "Redo", 30s));
    input().key(GDK_KEY_Right);
    ASSERT_TRUE(test::still_menu_item(GTK_WIDGET(window->gobj()), "Archive", 30s));
    for (int down = 0; down < 20 && focused_text() != "Archive"; ++down) {
        auto was = focused_text();
        input().key(GDK_KEY_Down);
        main_queue::spin_until([&] { return focused_text() != was; }, 5s);
    }
    ASSERT_EQ(focused_text(), "Archive");
    input().key(GDK_KEY_Return);
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 2", "INBOX"); }, 60s));
    EXPECT_TRUE(gmail_has("topic 1", "INBOX"));
}

}  // namespace
}  // namespace vantor
