// The menu bar's model and actions: Messages made from the selection, its commands on the selected threads,
// the send items disabled without a composer, and Edit naming what undo and redo would do; and the bar itself
// opened and chosen from with real clicks.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "MainWindow/CVTKeyBoardEvents.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "RealInput.h"
#include "Core/Singletons/CVTLogger.h"
#include "LogCapture.h"
#include "MainWindow/Sidebar/SidebarImages.h"
#include "MenuWidgets.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "ViewKit/Windows/ToolbarKey.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

// One labelled menu item flattened to plain strings. An attribute the item lacks is kept as an
// empty string, so tests can compare fields without checking for null first.
struct MenuEntry {
    std::string label, action, target;
};

// Every item of a model and its sections and submenus, in order.
void collect(const Glib::RefPtr<Gio::MenuModel>& model, std::vector<MenuEntry>& out) {
    // The walk is depth first: an item's own label is filed before whatever hangs below it, so a
    // submenu's title precedes its items. An item without a label, as a section's usually is, adds
    // no entry of its own but is still descended into.
    for (int i = 0; i < model->get_n_items(); ++i) {
        // Asking for the string type makes an attribute of any other type come back empty, so the
        // cast in `text` only ever meets a string.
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

// A thread of that many messages, of no account.
os::ObjectID thread_of(test::AccountsTestEnvironment& env, int messages) {
    // Only the id leaves the transaction. Tests turn it into a record for the main thread with
    // `main_record`, or fetch it again inside a later transaction.
    return env.write([&](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        for (int i = 0; i < messages; ++i) t.create<CVTMessage>()->set_thread(thread);
        return thread->object_id();
    });
}

// A thread of one message of the account, both in the folders; the message's id goes to `message`.
os::ObjectID thread_in_folders(test::AccountsTestEnvironment& env, const os::ObjectID& account,
                               const std::vector<os::ObjectID>& folders, os::ObjectID* message = nullptr) {
    return env.write([&](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        thread->set_account(t.fetch_existing<CVTAccount>(account));
        auto m = t.create<CVTMessage>();
        m->set_thread(thread);
        m->set_account(t.fetch_existing<CVTAccount>(account));
        for (const auto& folder : folders) {
            // The folders are set on the message and on the thread, so the two agree. A test that
            // later changes the folders has to change both as well, as the starring test below
            // does.
            m->add_to_folders(t.fetch_existing<CVTFolder>(folder));
            thread->add_to_folders(t.fetch_existing<CVTFolder>(folder));
        }
        // Written while the transaction's closure runs, so the id is there once this function
        // returns. Callers that don't need it pass nothing.
        if (message) *message = m->object_id();
        return thread->object_id();
    });
}

// A snapshot of the labels in menu order, with duplicates kept. It does not follow the model, so
// call it again after anything that may rebuild the menu.
std::vector<std::string> labels(const Glib::RefPtr<Gio::MenuModel>& model) {
    std::vector<MenuEntry> entries;
    collect(model, entries);
    std::vector<std::string> out;
    for (auto& e : entries) out.push_back(e.label);
    return out;
}

// One menu is taken through its states in order: nothing selected, a composer present and gone, a
// thread selected, then undo and redo. Later checks lean on earlier steps; the single recorded
// "trash 1", for example, also shows that nothing before it reached the command callback.
TEST(AppMenu, MessagesFollowTheSelectionAndEditNamesTheUndo) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto manager = CVTAccountManager::shared();
    // The selection lives on the shared account manager, not on the menu, so it is emptied before
    // the menu is built and again when the test ends.
    manager->my_selected_threads.clear();
    std::vector<std::string> commands;
    auto undo = std::make_shared<UndoManager>();
    // Each command is recorded as its name and the number of threads it was given, such as "trash
    // 1". A command given no thread list and one given an empty list both read 0.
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
    // Before the first `validate_composer_items` call no composer is known, so even attaching and
    // saving are off.
    for (auto name : {"composer-send", "composer-send-archive", "composer-attach", "composer-save"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }

    // A key composer enables its items by its message: sending only with recipients, sending and archiving
    // only with recipients and when offered; attaching and saving always.
    std::vector<cvt_action_type> composer_commands;
    struct Row {
        bool recipients, offered, send, send_archive;
    };
    // The second row is the telling one: archiving is offered but there are no recipients, so both
    // send items stay off. The third has recipients without the offer, which turns on sending
    // alone. The last row must stay last, because the activation after the loop needs
    // "composer-send-archive" enabled.
    for (auto row : {Row{false, false, false, false}, Row{false, true, false, false}, Row{true, false, true, false},
                     Row{true, true, true, true}}) {
        menu->validate_composer_items(CVTAppMenu::ComposerMenuState{
            row.recipients, row.offered, [&](cvt_action_type type) { composer_commands.push_back(type); }});
        EXPECT_EQ(enabled("composer-send"), row.send) << row.recipients << row.offered;
        EXPECT_EQ(enabled("composer-send-archive"), row.send_archive) << row.recipients << row.offered;
        EXPECT_TRUE(enabled("composer-attach"));
        EXPECT_TRUE(enabled("composer-save"));
    }
    // The string only satisfies the action's parameter type. The command comes from the action's
    // own name, which is why "x" still yields `send_menu_and_archive`. It goes to the composer's
    // callback and not to `commands`.
    menu->actions->activate_action("composer-send-archive", Glib::Variant<Glib::ustring>::create("x"));
    EXPECT_EQ(composer_commands, std::vector<cvt_action_type>{cvt_action_type::send_menu_and_archive});
    // Passing no state means the composer is gone, which also turns off the items that were
    // enabled whatever the message held.
    menu->validate_composer_items(std::nullopt);
    EXPECT_FALSE(enabled("composer-save"));

    // A thread of four messages selected: the thread entries come, and commands take it.
    auto thread_id = thread_of(env, 4);
    // Assigning the selection is not enough by itself; the notification on the next line is what
    // tells the menu to look at it again.
    manager->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    manager->notify_selection(account_manager_event::threads, false);
    // The menu follows a moment later, once the reader has had its turn.
    EXPECT_TRUE(main_queue::spin_until([&] {
        // `shown` is refreshed on every poll, so a timeout prints the labels as they last stood
        // and not those from before the selection.
        shown = labels(menu->messages_menu);
        return std::find(shown.begin(), shown.end(), "Expand Thread") != shown.end();
    }, std::chrono::seconds(60))) << testing::PrintToString(shown);
    // The target is the raw name of the command and picks what the shared "run-action" does. The 1
    // in "trash 1" counts threads, not the four messages inside the one selected.
    menu->actions->activate_action("run-action", Glib::Variant<Glib::ustring>::create("action_trash"));
    EXPECT_EQ(commands, std::vector<std::string>{"trash 1"});

    // Edit names the last command and undoes it.
    shown = labels(menu->main_menu);
    // With nothing registered the item keeps its bare title and is disabled, so the later "Undo
    // Archive" can only come from the step registered below.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Undo"), shown.end());
    EXPECT_FALSE(menu->actions->lookup_action("undo")->get_enabled());
    bool undone = false;
    undo->register_undo("Archive", [&] { undone = true; });
    // The menu is told directly that a step was registered; after this call both the title and the
    // enabled state are read without waiting.
    menu->undo_registered(nullptr);
    shown = labels(menu->main_menu);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Undo Archive"), shown.end());
    EXPECT_TRUE(menu->actions->lookup_action("undo")->get_enabled());
    // The mark has to be read before the undo runs, because `register_inverse` is later given the
    // state that the undo started from.
    auto mark = undo->change_mark();
    menu->actions->activate_action("undo");
    EXPECT_TRUE(undone);
    EXPECT_FALSE(menu->actions->lookup_action("undo")->get_enabled());
    // The undo handler here registers nothing in return, so undoing alone leaves no redo step and
    // the item stays off.
    EXPECT_FALSE(menu->actions->lookup_action("redo")->get_enabled());
    // The redo step is filed once the undo's record exists, later: Edit follows without being asked.
    undo->register_inverse(true, mark, "Archive", [] {});
    // Nothing calls the menu between filing the step and this check, so the menu must hear of it
    // from the undo manager itself, and without a turn of the main loop.
    EXPECT_TRUE(menu->actions->lookup_action("redo")->get_enabled());
    shown = labels(menu->main_menu);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Redo Archive"), shown.end()) << testing::PrintToString(shown);
    manager->my_selected_threads.clear();
}

// The selection is announced once, at the start. After that only the stored thread changes, so the
// menu passes only if it watches commits and not just selection changes.
TEST(AppMenu, MessagesFollowTheSelectedThreadsAsCommitsChangeThem) {
    using namespace std::chrono_literals;
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto owner = env.account("star@vantor.test");
    auto inbox = env.folder(owner, folder_type::inbox, "INBOX");
    auto starred = env.folder(owner, folder_type::starred, "STARRED");
    os::ObjectID message_id;
    auto thread_id = thread_in_folders(env, owner, {inbox}, &message_id);
    auto manager = CVTAccountManager::shared();
    // This menu gets an undo manager of its own and a callback that ignores commands, since only
    // its labels matter here.
    auto menu = CVTAppMenu::create(std::make_shared<UndoManager>(), [](cvt_action_type, std::optional<CVTAppMenu::Threads>) {});
    manager->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    manager->notify_selection(account_manager_event::threads, false);
    auto has = [&](const std::string& label) {
        // The labels are collected anew on each call, so polling with `has` sees a rebuilt menu.
        auto shown = labels(menu->messages_menu);
        return std::find(shown.begin(), shown.end(), label) != shown.end();
    };
    // The thread starts in the inbox only, so the menu offers to star it. Waiting for this first
    // makes sure the later change is seen by a menu that had already settled.
    EXPECT_TRUE(main_queue::spin_until([&] { return has("Mark as Starred"); }, 60s));

    // Starred by a command: the selection is the same, its thread is not.
    env.write([&](os::Transaction& t) {
        // The star is a folder like any other: adding the message and its thread to the starred
        // folder is all it takes to star them.
        t.fetch_existing<CVTMessage>(message_id)->add_to_folders(t.fetch_existing<CVTFolder>(starred));
        t.fetch_existing<CVTThread>(thread_id)->add_to_folders(t.fetch_existing<CVTFolder>(starred));
        return true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return has("Remove Star"); }, 60s)) << testing::PrintToString(labels(menu->messages_menu));
    EXPECT_FALSE(has("Mark as Starred"));
    manager->my_selected_threads.clear();
}

}  // namespace vantor

namespace vantor {

// Covers both uses of the folder menus: labels, which toggle, and moves, which swap one folder for
// another. The thread is in Ann's inbox and in Work, while the selected folder is later the
// unified account's inbox, so each run shows which account's folder is used.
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
    auto thread_id = thread_in_folders(env, ann, {inbox, work});
    std::vector<std::shared_ptr<CVTRunActionInfo>> runs;
    // Runs are kept and not carried out, so the thread's folders stay as they were written and
    // both choices below start from the same state.
    CVTFolderMenus menus([&](std::shared_ptr<CVTRunActionInfo> info) { runs.push_back(info); });
    CVTMenuFolderInfo label{folder_menu_type::only_labels, {env.main_record<CVTThread>(thread_id)}, cvt_action_type::modify_label};

    auto listed = CVTFolderMenus::listed_folders(label);
    ASSERT_EQ(listed.size(), 2u);  // labels only, by path
    // Each entry pairs a folder with whether the thread is in it. Home comes before Work although
    // it was created after it, and the inbox is left out although the thread is in it.
    EXPECT_EQ(listed[0].first->object_id(), home);
    EXPECT_FALSE(listed[0].second);
    EXPECT_EQ(listed[1].first->object_id(), work);
    EXPECT_TRUE(listed[1].second);
    // The prefix names the actions behind the items, with the item's index after it: "test-0" is
    // Home and "test-1" is Work.
    auto model = menus.make_menu(label, "test");
    EXPECT_EQ(model->get_n_items(), 2);
    // A label without a Gmail colour: its 12-point icon is inked in light grey.
    auto serialized = model->get_item_attribute(0, Gio::MenuModel::Attribute::ICON, Glib::VariantType("(sv)"));
    ASSERT_TRUE(serialized);
    // Deserializing returns a reference that the test owns. The bytes read from the icon are only
    // borrowed from it, so the picture is decoded before the icon is released.
    GIcon* icon = g_icon_deserialize(const_cast<GVariant*>(serialized.gobj()));
    ASSERT_TRUE(icon && G_IS_BYTES_ICON(icon));
    gsize size = 0;
    auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(g_bytes_icon_get_bytes(G_BYTES_ICON(icon)), &size));
    auto picture = png_image({data, size});
    g_object_unref(icon);
    ASSERT_TRUE(picture);
    cairo_surface_t* surface = picture->surface();
    // Cairo asks for a flush before a surface's pixels are read directly, so that pending drawing
    // has reached memory.
    cairo_surface_flush(surface);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 24);  // 12 points at twice the scale
    auto* pixels = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface), inked = 0;
    // The expected colour comes from the same utility that gives folders their colour, so the test
    // holds the icon to that choice and not to a fixed grey.
    auto grey = CVTFolderUtility::folder_color(env.main_record<CVTFolder>(home).get());
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
            auto* p = pixels + y * stride + x * 4;  // premultiplied BGRA
            // Soft edges are skipped because premultiplied channels darken with alpha: a channel
            // of 0.8 at alpha 128 is stored as about 102, which would read as 0.4. From alpha 250
            // up the loss is at most about 2 percent, in line with the tolerance below.
            if (p[3] < 250) continue;
            ++inked;
            EXPECT_NEAR(p[2] / 255.0, grey.red, 0.02);
            EXPECT_NEAR(p[1] / 255.0, grey.green, 0.02);
            EXPECT_NEAR(p[0] / 255.0, grey.blue, 0.02);
        }
    }
    // Without this an entirely transparent icon would pass, since the loop would compare no pixel
    // at all.
    EXPECT_GT(inked, 0);

    // From "All Accounts", a checked label is taken off and the change stays in Ann's account.
    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(unified_inbox);
    // Item 1 is Work, which is checked, so choosing it removes the label and leaves `folders_add`
    // unset. The run names Ann's inbox as the current folder although the selected one is the
    // unified inbox.
    menus.actions->activate_action("test-1");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->current_folder->object_id(), inbox);
    ASSERT_TRUE(runs[0]->folders_remove);
    EXPECT_EQ(runs[0]->folders_remove->front()->object_id(), work);
    EXPECT_FALSE(runs[0]->folders_add);

    // A move adds the chosen folder and takes the current one away.
    CVTMenuFolderInfo move{folder_menu_type::full, label.threads, cvt_action_type::move_to};
    // `choose` is called directly, without a menu or an action. The thread is not in Home, and the
    // folder taken away is again Ann's inbox, matched to the selected unified one.
    menus.choose(move, env.main_record<CVTFolder>(home));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1]->folders_add->front()->object_id(), home);
    EXPECT_EQ(runs[1]->folders_remove->front()->object_id(), inbox);
    // The selected folder is on the shared manager too, so it is cleared before the environment
    // and its records go.
    CVTAccountManager::shared()->my_selected_folder = nullptr;
    // Without threads there is no account to list folders from, so even the full menu is empty.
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
    auto thread_id = thread_of(env, 1);
    // The selection is in place before the menu is created, so no notification is needed for the
    // first menu to act on it.
    manager->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    std::vector<std::string> commands;
    auto menu = CVTAppMenu::create(std::make_shared<UndoManager>(), [&](cvt_action_type type, std::optional<CVTAppMenu::Threads> threads) {
        commands.push_back(std::string(case_name(type)) + " " + std::to_string(threads ? threads->size() : 0));
    });
    // The bar the application shows over its main window, with the window's actions.
    Gtk::Window window;
    // The items name their actions with these prefixes, such as "win.run-action". An item whose
    // group is not found on the window would be greyed out and ignore the click.
    window.insert_action_group("win", menu->actions);
    window.insert_action_group("fm", menu->folder_menus.actions);
    Gtk::PopoverMenuBar bar(menu->main_menu);
    // Aligned to the top, the bar keeps its natural height; as the window's only child it would
    // otherwise be stretched over all of it.
    bar.set_valign(Gtk::Align::START);
    window.set_child(bar);
    window.set_default_size(700, 500);
    window.present();

    auto* root = GTK_WIDGET(window.gobj());
    // Yields null if the item does not turn up in time, which is why each lookup is asserted
    // before its widget is clicked.
    auto* messages = test::still_menu_item(root, "Messages", 60s);
    ASSERT_TRUE(messages);
    test::click_middle(messages);
    auto* trash = test::still_menu_item(root, "Trash", 60s);
    ASSERT_TRUE(trash);
    test::click_middle(trash);
    EXPECT_TRUE(main_queue::spin_until([&] { return !commands.empty(); }, 60s));
    EXPECT_EQ(commands, std::vector<std::string>{"trash 1"});
    // The bar is a local declared after the window and so destroyed before it. Taking it out first
    // keeps the window from holding a child that is going away.
    window.unset_child();
    manager->my_selected_threads.clear();
}

}  // namespace vantor

namespace vantor {

// Every key shown beside a menu item, pressed for real in a window like the main one (the key monitor over its
// content, the menus' keys on the window): each runs its own item's command and nothing else. Beside them the
// keys that must not act as single-key commands, and one whose Shift is the keyboard's own.
TEST(AppMenu, EveryKeyTheMenusShowRunsItsItemAndModifiedKeysRunNoPlainCommand) {
    using namespace std::chrono_literals;
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    auto manager = CVTAccountManager::shared();
    auto thread_id = thread_of(env, 4);
    manager->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    std::vector<std::string> commands;
    // The menu and the key monitor share this recorder. A key that both of them handled would show
    // up as two entries and fail the comparison.
    auto record = [&](cvt_action_type type, std::optional<CVTAppMenu::Threads> threads) {
        commands.push_back(std::string(case_name(type)) + " " + std::to_string(threads ? threads->size() : 0));
    };
    auto undo = std::make_shared<UndoManager>();
    auto menu = CVTAppMenu::create(undo, record);
    // Recipients and the archive offer are both given, so every composer item is enabled and its
    // key can be tried. The "composer " prefix tells these commands from those run on the
    // selection.
    menu->validate_composer_items(CVTAppMenu::ComposerMenuState{
        true, true, [&](cvt_action_type type) { commands.push_back("composer " + std::string(case_name(type))); }});
    CVTKeyBoardEvents keys(CVTKeyBoardEvents::Commands{
        record, [&](bool unread, CVTKeyBoardEvents::Threads) { commands.push_back(unread ? "unread" : "read"); }});
    Gtk::Window window;
    window.insert_action_group("win", menu->actions);
    window.insert_action_group("fm", menu->folder_menus.actions);
    // The menus' keys sit on the window while the monitor started below watches its content, so
    // one key press can meet both.
    window.add_controller(menu->shortcuts);
    Gtk::Box content{Gtk::Orientation::VERTICAL};
    Gtk::DrawingArea list;  // takes the focus as the message list does
    list.set_focusable(true);
    list.set_size_request(300, 200);
    Gtk::Entry entry;
    content.append(list);
    content.append(entry);
    window.set_child(content);
    window.present();
    // Real key presses go to the active window, so nothing is typed until this one is mapped and
    // active.
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped() && window.is_active(); }, 60s));
    keys.start_monitoring(window, content);
    test::RealInput input(GTK_WIDGET(list.gobj()));
    ASSERT_TRUE(input.available());
    // Returns all that one key press caused. The first wait ends with the first command, and the
    // further 100 ms let a second one appear. A key that should do nothing uses up the full two
    // seconds before the empty list is believed.
    auto press = [&](guint keyval, unsigned modifiers) {
        commands.clear();
        input.key(keyval, modifiers);
        main_queue::spin_until([&] { return !commands.empty(); }, 2s);
        main_queue::spin_until([] { return false; }, 100ms);  // and nothing more
        return commands;
    };

    // The items of Messages and Edit that show a key, with the command each runs.
    struct Shown {
        std::string label, accel, command;
    };
    std::vector<Shown> shown;
    // Held in a `std::function` so that it can call itself for sections and submenus. It reads the
    // "accel" attribute, which `collect` does not gather.
    std::function<void(const Glib::RefPtr<Gio::MenuModel>&)> walk = [&](const Glib::RefPtr<Gio::MenuModel>& model) {
        for (int i = 0; i < model->get_n_items(); ++i) {
            auto text = [&](const char* name) {
                gchar* value = nullptr;
                // The "s" format hands back a copy that the caller must free, and a missing
                // attribute reads as an empty string.
                if (!g_menu_model_get_item_attribute(model->gobj(), i, name, "s", &value)) return std::string();
                std::string out = value;
                g_free(value);
                return out;
            };
            auto accel = text("accel");
            // The composer's own key (its toolbar), pressed in the composer's tests.
            if (text("action") == std::string("win.") + toolbar_key_action) accel.clear();
            if (!accel.empty()) {
                auto action = text("action"), target = text("target");
                auto type = action_type_from_raw(target);
                // Turns an item into the text its key should record. "win.run-action" with the
                // target "action_trash" gives "trash 1", the 1 being the selected thread; undo and
                // redo are only marked here and counted separately; whatever is left is taken for
                // a composer item.
                std::string command = action == "win.undo"   ? "undo"
                                      : action == "win.redo" ? "redo"
                                      : action == "win.run-action"
                                          ? std::string(case_name(type.value_or(cvt_action_type::none))) + " 1"
                                          : "composer " + std::string(case_name(type.value_or(cvt_action_type::none)));
                shown.push_back({text("label"), accel, command});
            }
            for (auto link : {Gio::MenuModel::Link::SECTION, Gio::MenuModel::Link::SUBMENU}) {
                if (auto child = model->get_item_link(i, link)) walk(child);
            }
        }
    };
    walk(menu->main_menu);
    // Guards the loop below, which would pass without pressing a key if the walk had found no
    // items.
    for (auto expected : {"Expand Thread", "Refresh", "Reply", "Trash", "Undo", "Redo", "Send Message"}) {
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](auto& s) { return s.label == expected; })) << expected;
    }
    int undone = 0, redone = 0;
    for (const auto& item : shown) {
        guint keyval = 0;
        GdkModifierType modifiers{};
        ASSERT_TRUE(gtk_accelerator_parse(item.accel.c_str(), &keyval, &modifiers)) << item.accel;
        // Undo and redo record nothing in `commands`, so they are followed by counters. Undo has
        // to come before Redo in the menu: redo has a step to run only because the undo just
        // pressed registered one while it was running.
        if (item.command == "undo" || item.command == "redo") {
            // A step whose undo files its redo at once.
            if (item.command == "undo") undo->register_undo("Archive", [&] { ++undone, undo->register_undo("Archive", [&] { ++redone; }); });
            // The sum of both counters is compared, so the same wait serves whichever of the two
            // is pressed.
            int before = undone + redone;
            list.grab_focus();
            input.key(keyval, modifiers);
            EXPECT_TRUE(main_queue::spin_until([&] { return undone + redone > before; }, 2s)) << item.label << " " << item.accel;
            continue;
        }
        // Focus returns to the list before each key, so that a key is not taken by the text entry
        // or by whatever the last command left focused.
        list.grab_focus();
        EXPECT_EQ(press(keyval, modifiers), std::vector<std::string>{item.command}) << item.label << " " << item.accel;
    }
    // Exactly one each: a key handled twice, or shown on two items, would raise the count.
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(redone, 1);

    // A key with its modifiers and everything it may record; an empty list means that the key must
    // run nothing.
    struct Key {
        guint keyval;
        unsigned modifiers;
        std::vector<std::string> commands;
    };
    const unsigned shift = GDK_SHIFT_MASK, control_alt = GDK_CONTROL_MASK | GDK_ALT_MASK;
    // The rows for "e" show why modifiers matter: alone it archives, with Shift it does nothing,
    // and with Control and Alt it expands the thread. "#" is the exception, as Shift is needed to
    // type it and so must not block the command.
    const Key plain[] = {
        {GDK_KEY_numbersign, shift, {"trash 1"}},  // Shift-3 types "#"
        {GDK_KEY_e, 0, {"archive 1"}},
        {GDK_KEY_e, shift, {}},
        {GDK_KEY_e, control_alt, {"expand_thread 1"}},
        {GDK_KEY_r, control_alt, {"refresh_inbox_action 1"}},
        {GDK_KEY_j, GDK_ALT_MASK | GDK_SHIFT_MASK, {}},
        {GDK_KEY_Right, shift, {}},
    };
    for (const auto& k : plain) {
        list.grab_focus();
        EXPECT_EQ(press(k.keyval, k.modifiers), k.commands) << gdk_keyval_name(k.keyval) << " " << k.modifiers;
    }
    // In a text field its own keys win: Control-BackSpace deletes a word there, and trashes nothing.
    entry.grab_focus();
    entry.set_text("two words");
    // Position -1 is the end of the text, and setting it drops any selection made by focusing.
    // Control-BackSpace then removes "words" alone and leaves "two " with its space.
    entry.set_position(-1);
    EXPECT_EQ(press(GDK_KEY_BackSpace, GDK_CONTROL_MASK), std::vector<std::string>{});
    EXPECT_EQ(entry.get_text(), "two ");
    window.unset_child();
    manager->my_selected_threads.clear();
}

// Sending logs depends on two things in turn: a handler on the logger, which enables the item, and
// the user's consent, which is asked anew on every activation.
TEST(AppMenu, SendLogsAsksFirstAndIsOnlyOfferedWithAComposer) {
    gtk_init();
    Gtk::init_gtkmm_internals();
    test::AccountsTestEnvironment env;
    test::LogCapture log;
    log_info("a line for the log file");
    // The line is flushed to its file now, so there is a log to attach when the request is checked
    // at the end.
    CVTLogger::shared().flush();
    auto menu = CVTAppMenu::create(std::make_shared<UndoManager>());
    auto shown = labels(menu->main_menu);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Send Logs"), shown.end());
    auto send_logs = menu->actions->lookup_action("send-logs");
    EXPECT_FALSE(send_logs->get_enabled());  // no composer takes the files yet

    std::vector<SendLogsRequest> requests;
    CVTLogger::shared().set_send_logs_handler([&](const SendLogsRequest& request) { requests.push_back(request); });
    // The menu does not notice the new handler by itself here; this call makes it look again and
    // enable the item.
    menu->update_send_logs();
    EXPECT_TRUE(send_logs->get_enabled());
    int asked = 0;
    bool consent = false;
    // Stands in for the question to the user and answers at once. `consent` is captured by
    // reference, so setting it to true below changes the next answer without replacing the
    // callback.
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
    // The handler refers to this test's local list but sits on the shared logger, so it must be
    // removed before the list is gone.
    CVTLogger::shared().set_send_logs_handler(nullptr);
}

}  // namespace vantor
