// The menu bar's model and actions: Messages made from the selection, its commands on the selected threads,
// the send items disabled without a composer, and Edit naming what undo and redo would do; and the bar itself
// opened and chosen from with real clicks.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "Core/Singletons/CVTLogger.h"
#include "LogCapture.h"
#include "MainWindow/Sidebar/SidebarImages.h"
#include "MenuWidgets.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTFolder.h"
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
        if (e.label == "Send Message") {
            EXPECT_EQ(e.action, "win.composer-send");
        }
        if (e.label == "Save Draft") {
            EXPECT_EQ(e.action, "win.composer-save");
        }
        if (e.label == "To Inbox") {
            EXPECT_EQ(e.action, "win.run-action");
        }
    }
    auto enabled = [&](const char* name) { return menu->actions->lookup_action(name)->get_enabled(); };
    for (auto name : {"composer-send", "composer-send-archive", "composer-attach", "composer-save"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }

    // A key composer enables its items by its message: sending only with recipients, sending and archiving
    // only with recipients and when offered; attaching and saving always.
    std::vector<cvt_action_type> composer_commands;
    struct Row {
        bool recipients, offered, send, send_archive;
    };
    for (auto row : {Row{false, false, false, false}, Row{false, true, false, false}, Row{true, false, true, false},
                     Row{true, true, true, true}}) {
        menu->validate_composer_items(CVTAppMenu::ComposerMenuState{
            row.recipients, row.offered, [&](cvt_action_type type) { composer_commands.push_back(type); }});
        EXPECT_EQ(enabled("composer-send"), row.send) << row.recipients << row.offered;
        EXPECT_EQ(enabled("composer-send-archive"), row.send_archive) << row.recipients << row.offered;
        EXPECT_TRUE(enabled("composer-attach"));
        EXPECT_TRUE(enabled("composer-save"));
    }
    menu->actions->activate_action("composer-send-archive", Glib::Variant<Glib::ustring>::create("x"));
    EXPECT_EQ(composer_commands, std::vector<cvt_action_type>{cvt_action_type::send_menu_and_archive});
    menu->validate_composer_items(std::nullopt);
    EXPECT_FALSE(enabled("composer-save"));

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

namespace vantor {

TEST(FolderMenus, LabelsAreCheckedWhereTheSelectionIsAndMovesStayInTheirAccount) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto unified = env.account("All", account_state::enabled, -1, account_type::all);
    auto ann = env.account("ann@vantor.test");
    auto unified_inbox = env.folder(unified, folder_type::inbox, "INBOX");
    auto inbox = env.folder(ann, folder_type::inbox, "INBOX");
    auto work = env.folder(ann, folder_type::generic, "Work");
    auto home = env.folder(ann, folder_type::generic, "Home");
    auto thread_id = env.write([&](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        thread->set_account(t.fetch_existing<CVTAccount>(ann));
        auto m = t.create<CVTMessage>();
        m->set_thread(thread);
        m->set_account(t.fetch_existing<CVTAccount>(ann));
        m->add_to_folders(t.fetch_existing<CVTFolder>(inbox));
        m->add_to_folders(t.fetch_existing<CVTFolder>(work));
        thread->add_to_folders(t.fetch_existing<CVTFolder>(inbox));
        thread->add_to_folders(t.fetch_existing<CVTFolder>(work));
        return thread->object_id();
    });
    std::vector<std::shared_ptr<CVTRunActionInfo>> runs;
    CVTFolderMenus menus([&](std::shared_ptr<CVTRunActionInfo> info) { runs.push_back(info); });
    CVTMenuFolderInfo label{folder_menu_type::only_labels, {env.main_record<CVTThread>(thread_id)}, cvt_action_type::modify_label};

    auto listed = CVTFolderMenus::listed_folders(label);
    ASSERT_EQ(listed.size(), 2u);  // labels only, by path
    EXPECT_EQ(listed[0].first->object_id(), home);
    EXPECT_FALSE(listed[0].second);
    EXPECT_EQ(listed[1].first->object_id(), work);
    EXPECT_TRUE(listed[1].second);
    auto model = menus.make_menu(label, "test");
    EXPECT_EQ(model->get_n_items(), 2);
    // A label without a Gmail colour: its 12-point icon is inked in light grey.
    auto serialized = model->get_item_attribute(0, Gio::MenuModel::Attribute::ICON, Glib::VariantType("(sv)"));
    ASSERT_TRUE(serialized);
    GIcon* icon = g_icon_deserialize(const_cast<GVariant*>(serialized.gobj()));
    ASSERT_TRUE(icon && G_IS_BYTES_ICON(icon));
    gsize size = 0;
    auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(g_bytes_icon_get_bytes(G_BYTES_ICON(icon)), &size));
    auto picture = png_image({data, size});
    g_object_unref(icon);
    ASSERT_TRUE(picture);
    cairo_surface_t* surface = picture->surface();
    cairo_surface_flush(surface);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 24);  // 12 points at twice the scale
    auto* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface), inked = 0;
    auto grey = CVTFolderUtility::folder_color(env.main_record<CVTFolder>(home).get());
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
            auto* p = pixels + y * stride + x * 4;  // premultiplied BGRA
            if (p[3] < 250) continue;
            ++inked;
            EXPECT_NEAR(p[2] / 255.0, grey.red, 0.02);
            EXPECT_NEAR(p[1] / 255.0, grey.green, 0.02);
            EXPECT_NEAR(p[0] / 255.0, grey.blue, 0.02);
        }
    }
    EXPECT_GT(inked, 0);

    // From "All Accounts", a checked label is taken off and the change stays in Ann's account.
    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(unified_inbox);
    menus.actions->activate_action("test-1");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->current_folder->object_id(), inbox);
    ASSERT_TRUE(runs[0]->folders_remove);
    EXPECT_EQ(runs[0]->folders_remove->front()->object_id(), work);
    EXPECT_FALSE(runs[0]->folders_add);

    // A move adds the chosen folder and takes the current one away.
    CVTMenuFolderInfo move{folder_menu_type::full, label.threads, cvt_action_type::move_to};
    menus.choose(move, env.main_record<CVTFolder>(home));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]->folders_add->front()->object_id(), home);
    EXPECT_EQ(runs[1]->folders_remove->front()->object_id(), inbox);
    CVTAccountManager::shared()->my_selected_folder = nullptr;
    EXPECT_TRUE(CVTFolderMenus::listed_folders({folder_menu_type::full, {}, cvt_action_type::move_to}).empty());
}

}  // namespace vantor

namespace vantor {

TEST(AppMenu, AClickOnMessagesOpensItAndAClickOnAnItemRunsItOnTheSelection) {
    using namespace std::chrono_literals;
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto manager = CVTAccountManager::shared();
    auto thread_id = env.write([](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        t.create<CVTMessage>()->set_thread(thread);
        return thread->object_id();
    });
    manager->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    std::vector<std::string> commands;
    auto menu = CVTAppMenu::create(std::make_shared<UndoManager>(), [&](cvt_action_type type, std::optional<CVTAppMenu::Threads> threads) {
        commands.push_back(std::string(case_name(type)) + " " + std::to_string(threads ? threads->size() : 0));
    });
    // The bar the application shows over its main window, with the window's actions.
    Gtk::Window window;
    window.insert_action_group("win", menu->actions);
    window.insert_action_group("fm", menu->folder_menus.actions);
    Gtk::PopoverMenuBar bar(menu->main_menu);
    bar.set_valign(Gtk::Align::START);
    window.set_child(bar);
    window.set_default_size(700, 500);
    window.present();

    auto* root = GTK_WIDGET(window.gobj());
    auto* messages = test::still_menu_item(root, "Messages", 60s);
    ASSERT_TRUE(messages);
    test::click_middle(messages);
    auto* trash = test::still_menu_item(root, "Trash", 60s);
    ASSERT_TRUE(trash);
    test::click_middle(trash);
    EXPECT_TRUE(main_queue::spin_until([&] { return !commands.empty(); }, 60s));
    EXPECT_EQ(commands, std::vector<std::string>{"trash 1"});
    window.unset_child();
    manager->my_selected_threads.clear();
}

}  // namespace vantor

namespace vantor {

TEST(AppMenu, SendLogsAsksFirstAndIsOnlyOfferedWithAComposer) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    test::LogCapture log;
    log_info("a line for the log file");
    CVTLogger::shared().flush();
    auto menu = CVTAppMenu::create(std::make_shared<UndoManager>());
    auto shown = labels(menu->main_menu);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Send Logs"), shown.end());
    auto send_logs = menu->actions->lookup_action("send-logs");
    EXPECT_FALSE(send_logs->get_enabled());  // no composer takes the files yet

    std::vector<SendLogsRequest> requests;
    CVTLogger::shared().set_send_logs_handler([&](const SendLogsRequest& request) { requests.push_back(request); });
    menu->update_send_logs();
    EXPECT_TRUE(send_logs->get_enabled());
    int asked = 0;
    bool consent = false;
    menu->ask_send_logs = [&](std::function<void(bool)> answer) {
        ++asked;
        answer(consent);
    };
    // Refused: nothing goes to the composer.
    menu->actions->activate_action("send-logs");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(requests.empty());
    // Agreed: a message to support with the log files.
    consent = true;
    menu->actions->activate_action("send-logs");
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].to_address, support_address());
    EXPECT_FALSE(requests[0].files.empty());
    CVTLogger::shared().set_send_logs_handler(nullptr);
}

}  // namespace vantor
