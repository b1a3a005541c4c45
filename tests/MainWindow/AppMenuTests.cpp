// The menu bar's model and actions: Messages made from the selection, its commands on the selected threads,
// the send items disabled without a composer, and Edit naming what undo and redo would do.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "Platform/Foundation/UndoManager.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

struct MenuEntry {
    std::string label, action, target;
};

// Every item of a model and its sections and submenus, in order.
void collect(const Glib::RefPtr<Gio::MenuModel>& model, std::vector<MenuEntry>& out) {
    for (int i = 0; i < model->get_n_items(); ++i) {
        auto label = model->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
        auto action = model->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION, Glib::VARIANT_TYPE_STRING);
        auto target = model->get_item_attribute(i, Gio::MenuModel::Attribute::TARGET, Glib::VARIANT_TYPE_STRING);
        auto text = [](const Glib::VariantBase& v) {
            return v ? std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(v).get()) : std::string();
        };
        if (label) out.push_back({text(label), text(action), text(target)});
        for (auto link : {Gio::MenuModel::Link::SECTION, Gio::MenuModel::Link::SUBMENU}) {
            if (auto child = model->get_item_link(i, link)) collect(child, out);
        }
    }
}

std::vector<std::string> labels(const Glib::RefPtr<Gio::MenuModel>& model) {
    std::vector<MenuEntry> entries;
    collect(model, entries);
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.label);
    return out;
}

TEST(AppMenu, MessagesFollowTheSelectionAndEditNamesTheUndo) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto manager = CVTAccountManager::shared();
    manager->my_selected_threads.clear();
    std::vector<std::string> commands;
    auto undo = std::make_shared<UndoManager>();
    auto menu = CVTAppMenu::create(undo, [&](cvt_action_type type, std::optional<CVTAppMenu::Threads> threads) {
        commands.push_back(std::string(case_name(type)) + " " + std::to_string(threads ? threads->size() : 0));
    });

    auto shown = labels(menu->messages_menu);
    for (auto expected : {"Refresh", "Compose New Message", "Send Message", "Go to Next Message", "To Inbox", "Reply"}) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), expected), shown.end()) << expected << " in " << testing::PrintToString(shown);
    }
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Expand Thread"), shown.end());  // nothing selected

    // The send items belong to a composer; label and move wait for their folder menus.
    std::vector<MenuEntry> entries;
    collect(menu->messages_menu, entries);
    for (auto& e : entries) {
        if (e.label == "Send Message" || e.label == "Save Draft") {
            EXPECT_EQ(e.action, "win.composer-action") << e.label;
        }
        if (e.label == "To Inbox") {
            EXPECT_EQ(e.action, "win.run-action");
        }
    }
    EXPECT_FALSE(menu->actions->lookup_action("composer-action")->get_enabled());
    EXPECT_FALSE(menu->actions->lookup_action("folder-menu")->get_enabled());

    // A thread of four messages selected: the thread entries come, and commands take it.
    auto thread_id = env.write([](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        for (int i = 0; i < 4; ++i) t.create<CVTMessage>()->set_thread(thread);
        return thread->object_id();
    });
    manager->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    manager->notify_selection(account_manager_event::threads, false);
    shown = labels(menu->messages_menu);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Expand Thread"), shown.end());
    menu->actions->activate_action("run-action", Glib::Variant<Glib::ustring>::create("action_trash"));
    EXPECT_EQ(commands, std::vector<std::string>{"trash 1"});

    // Edit names the last command and undoes it.
    shown = labels(menu->main_menu);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Undo"), shown.end());
    EXPECT_FALSE(menu->actions->lookup_action("undo")->get_enabled());
    bool undone = false;
    undo->register_undo("Archive", [&] { undone = true; });
    menu->undo_registered(nullptr);
    shown = labels(menu->main_menu);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Undo Archive"), shown.end());
    EXPECT_TRUE(menu->actions->lookup_action("undo")->get_enabled());
    menu->actions->activate_action("undo");
    EXPECT_TRUE(undone);
    EXPECT_FALSE(menu->actions->lookup_action("undo")->get_enabled());
    manager->my_selected_threads.clear();
}

}  // namespace vantor
