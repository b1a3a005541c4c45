// The menu bar's share of a selection: the main thread's work from selecting a thread until the main loop is idle
// again, with the bar shown in a window, for an account of 40 labels (so Label... and Move To... list 40 and 47
// folders). Two cases, each beside the plain way of showing the same Messages menu in the same run: a bar over a
// plain menu whose Messages submenu is replaced in one go by one of the same items.
//  - a selection whose commands are the same (another read, unstarred thread of the folder): goal, no menu made
//    again (count of the Messages menu's item changes 0) and a small fraction of the plain replacement;
//  - a selection whose commands differ (a starred thread after an unstarred one): goal, the menu made again once,
//    within 1.5x of the plain replacement.
// Needs a display; without one it runs itself again under xvfb-run.
//   bench_menus [rounds]
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/Accounts/AccountsTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "BenchSupport.h"
#include "MainLoopWork.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"

using namespace vantor;

namespace {

// Runs what is pending on the main loop until nothing is; the main thread's work of the whole.
double work_of(const std::function<void()>& start) {
    bench::MainLoopWork::Interval interval;
    start();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return interval.elapsed();
}

// A thread of one message of the account in the folders.
os::ObjectID thread_in(test::AccountsTestEnvironment& env, const os::ObjectID& account,
                       const std::vector<os::ObjectID>& folders, bool starred) {
    return env.write([&](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        thread->set_account(t.fetch_existing<CVTAccount>(account));
        auto m = t.create<CVTMessage>();
        m->set_thread(thread);
        m->set_account(t.fetch_existing<CVTAccount>(account));
        m->set_starred(starred ? 1 : 0);
        m->set_unread(0);
        for (const auto& folder : folders) {
            m->add_to_folders(t.fetch_existing<CVTFolder>(folder));
            thread->add_to_folders(t.fetch_existing<CVTFolder>(folder));
        }
        CVTThreadUtility::refresh_thread(thread, t);
        return thread->object_id();
    });
}

// A plain copy of a menu: new menus and items all the way down.
Glib::RefPtr<Gio::Menu> plain_copy(const Glib::RefPtr<Gio::MenuModel>& model) {
    auto copy = Gio::Menu::create();
    for (int i = 0; i < model->get_n_items(); ++i) {
        auto item = Glib::wrap(g_menu_item_new_from_model(model->gobj(), i));
        if (auto section = model->get_item_link(i, Gio::MenuModel::Link::SECTION)) item->set_section(plain_copy(section));
        if (auto submenu = model->get_item_link(i, Gio::MenuModel::Link::SUBMENU)) item->set_submenu(plain_copy(submenu));
        copy->append_item(item);
    }
    return copy;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check()) return bench::rerun_under_xvfb(argc, argv);
    Gtk::init_gtkmm_internals();
    main_queue::adopt_current_thread();
    int rounds = argc > 1 ? std::atoi(argv[1]) : 40;

    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    auto inbox = env.folder(ann, folder_type::inbox, "INBOX");
    auto starred_folder = env.folder(ann, folder_type::starred, "STARRED");
    for (auto [type, path] : {std::pair{folder_type::sent, "SENT"}, {folder_type::trash, "TRASH"}, {folder_type::spam, "SPAM"},
                              {folder_type::draft, "DRAFT"}, {folder_type::all_mail, "ALL"}}) {
        env.folder(ann, type, path);
    }
    std::vector<os::ObjectID> labels;
    for (int i = 0; i < 40; ++i) labels.push_back(env.folder(ann, folder_type::generic, "Label " + std::to_string(100 + i)));
    auto plain_a = env.main_record<CVTThread>(thread_in(env, ann, {inbox, labels[3]}, false));
    auto plain_b = env.main_record<CVTThread>(thread_in(env, ann, {inbox, labels[3]}, false));
    auto starred = env.main_record<CVTThread>(thread_in(env, ann, {inbox, labels[3], starred_folder}, true));
    auto manager = CVTAccountManager::shared();
    manager->my_selected_folder = env.main_record<CVTFolder>(inbox);
    manager->my_selected_account = manager->my_selected_folder->account();

    auto menu = CVTAppMenu::create(std::make_shared<UndoManager>(), [](cvt_action_type, std::optional<CVTAppMenu::Threads>) {});
    int changes = 0;
    menu->messages_menu->signal_items_changed().connect([&](int, int, int) { ++changes; });
    Gtk::Window window;
    window.set_default_size(900, 300);
    Gtk::Box box(Gtk::Orientation::VERTICAL);
    Gtk::PopoverMenuBar bar(menu->main_menu);
    box.append(bar);
    window.set_child(box);
    window.insert_action_group("win", menu->actions);
    window.insert_action_group("fm", menu->folder_menus.actions);

    // The plain side: a bar of its own over a plain menu.
    auto plain_main = Gio::Menu::create();
    plain_main->append_submenu("Mail Vantor", Gio::Menu::create());
    plain_main->append_submenu("Edit", Gio::Menu::create());
    plain_main->append_submenu("Messages", Gio::Menu::create());
    Gtk::PopoverMenuBar plain_bar(plain_main);
    box.append(plain_bar);
    window.present();
    bench::MainLoopWork::turn_until([&] { return bar.get_width() > 0 && plain_bar.get_width() > 0; });

    auto select = [&](const std::shared_ptr<CVTThread>& thread) { manager->select_threads({thread}, false); };
    auto replace_plain = [&] {
        auto copy = plain_copy(menu->messages_menu);
        plain_main->remove(2);
        plain_main->insert_submenu(2, "Messages", copy);
    };
    auto measure = [&](const char* name, const std::shared_ptr<CVTThread>& first, const std::shared_ptr<CVTThread>& second,
                       double goal) {
        select(first);
        work_of([] {});
        std::vector<double> subject, plain;
        int changed = 0;
        for (int i = 0; i < rounds; ++i) {
            int before = changes;
            subject.push_back(work_of([&] { select(i % 2 ? first : second); }));
            changed += changes - before;
            plain.push_back(work_of(replace_plain));
        }
        bench::Comparison c{bench::median(subject), bench::median(plain)};
        bench::print(name, 1, c, goal);
        std::printf("%-40s %10.1f item changes of the Messages menu per selection\n", "", double(changed) / rounds);
    };
    std::printf("menu bar work per selection, %d rounds (baseline: the same Messages menu replaced plainly in one go)\n", rounds);
    measure("same commands (read, unstarred)", plain_a, plain_b, 0.2);
    measure("other commands (starred after not)", plain_a, starred, 1.5);
    window.unset_child();
    return 0;
}
