// The header bar of the main window: its items in production and elsewhere, the commands of its buttons and
// a rebuild that leaves the same items.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/CVTDarkMode.h"
#include "MainWindow/Search/CVTSearchFieldViewController.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "MainWindow/Toolbar/CVTMainToolBar.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

using namespace std::chrono_literals;

TEST(MainToolBar, ItemsByEnvironmentAndButtonsRunTheirCommands) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    CVTAccountManager::shared()->my_selected_threads.clear();
    std::vector<std::string> commands;
    auto record = [&](cvt_action_type type, std::optional<CVTMainToolBar::Threads> threads) {
        commands.push_back(std::string(case_name(type)) + (threads ? " with " + std::to_string(threads->size()) : ""));
    };

    Gtk::HeaderBar production_header;
    CVTMainToolBar production(production_header, true, record);
    EXPECT_EQ(production.item_identifiers(),
              (std::vector<std::string>{"spacer", "new_mail", "reply", "archive", "trash", "flexible", "searchbox"}));
    EXPECT_EQ(production.button("feedback"), nullptr);

    Gtk::Window window;
    Gtk::HeaderBar header;
    window.set_titlebar(header);
    CVTMainToolBar toolbar(header, false, record);
    // No page is configured: the page buttons are not shown.
    const std::vector<std::string> without_pages{"spacer", "new_mail", "reply", "archive", "trash", "flexible", "searchbox"};
    EXPECT_EQ(toolbar.item_identifiers(), without_pages);
    for (auto id : {"feedback", "slack", "localize"}) EXPECT_EQ(toolbar.button(id), nullptr) << id;
    window.present();
    ASSERT_TRUE(main_queue::spin_until([&] { return toolbar.search_field_controller()->search_field.get_width() > 0; }, 60s));
    EXPECT_EQ(toolbar.search_field_controller()->view().get_root(), &window);

    // With nothing selected the commands get an empty list; new mail gets none.
    for (auto id : {"new_mail", "reply", "archive", "trash"}) {
        auto* button = toolbar.button(id);
        ASSERT_TRUE(button) << id;
        EXPECT_TRUE(button->get_child()) << id << " has its picture";
        g_signal_emit_by_name(button->gobj(), "clicked");
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"compose", "reply with 0", "archive with 0", "trash with 0"}));

    // A configured page shows its button, and only that one.
    toolbar.slack_url = "https://chat.vantor.test/invite";
    toolbar.rebuild_items();
    EXPECT_EQ(toolbar.item_identifiers(),
              (std::vector<std::string>{"spacer", "new_mail", "reply", "archive", "trash", "slack", "flexible", "searchbox"}));
    ASSERT_TRUE(toolbar.button("slack"));
    EXPECT_EQ(toolbar.button("slack")->get_label(), "Slack");
    EXPECT_TRUE(main_queue::spin_until([&] { return toolbar.button("slack")->get_width() > 0; }, 60s));
    EXPECT_EQ(toolbar.button("feedback"), nullptr);
    toolbar.feedback_url = toolbar.localize_url = "https://vantor.test/page";
    toolbar.rebuild_items();

    // The dark appearance makes the items anew; the same items stay, once each.
    // A weak pointer, not the address: a new button may take the freed one's address.
    gpointer archive_before = toolbar.button("archive")->gobj();
    g_object_add_weak_pointer(G_OBJECT(archive_before), &archive_before);
    CVTDarkMode::shared().darkmode = true;
    NotificationCenter::default_center().post("dark_mode_changed_noty");
    ASSERT_TRUE(main_queue::spin_until([&] { return toolbar.dark_mode; }, 60s));
    CVTDarkMode::shared().darkmode = false;
    EXPECT_EQ(toolbar.item_identifiers(), CVTMainToolBar::allowed_item_identifiers());
    EXPECT_EQ(archive_before, nullptr);
    if (archive_before) g_object_remove_weak_pointer(G_OBJECT(archive_before), &archive_before);
    int buttons = 0;
    for (auto* child = header.get_first_child(); child; child = child->get_next_sibling()) ++buttons;
    EXPECT_GT(buttons, 0);
    window.unset_titlebar();
}

}  // namespace vantor
