#pragma once
// A test server account whose inbox holds numbered topics, and the main window showing it as a launch leaves it.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <set>
#include <string>
#include <vector>

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "RegisteredApplication.h"
#include "SyncTestEnvironment.h"

namespace vantor::test {

// "topic 0" (oldest) to "topic n-1" (newest) in the inbox of `mail` on the test server, one message each, a
// minute apart, those named in `unread` unread; when `days` is given, "topic i" is days[i] days later, at noon.
inline void add_topics(const std::string& mail, int threads, const std::set<int>& unread = {},
                       const std::vector<int>& days = {}) {
    for (int i = 0; i < threads; ++i) {
        testpeer::NewMessage m;
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + mail + "\r\nSubject: topic " + std::to_string(i) +
                   "\r\nMessage-ID: <" + mail + "-" + std::to_string(i) + ">\r\n\r\nHello\r\n";
        m.label_ids = {"INBOX"};
        if (unread.contains(i)) m.label_ids.push_back("UNREAD");
        std::int64_t day = i < int(days.size()) ? (days[i] * 24LL + 12) * 3600000 : 0;
        m.internal_date_ms = 1764547200000 + i * 60000 + day;
        sync_peer().add_message(mail, m);
    }
}

// Takes down what open_inbox_window made and forgets the selection it set.
inline void close_inbox_window(std::unique_ptr<CVTMainViewController>& main, std::unique_ptr<Gtk::Window>& window) {
    if (window) window->unset_child();
    main.reset();
    window.reset();
    auto manager = CVTAccountManager::shared();
    manager->my_selected_folder = nullptr;
    manager->my_selected_account = nullptr;
    manager->my_selected_threads.clear();
}

// The main window (1100 x 700) over the account's inbox, selected, its rows drawn and settled. Given a menu bar,
// the window is an application's window that shows it under a header bar with a button, as the application's is.
inline void open_inbox_window(SyncTestEnvironment& env, const os::ObjectID& account,
                              std::unique_ptr<CVTMainViewController>& main, std::unique_ptr<Gtk::Window>& window,
                              Glib::RefPtr<Gio::MenuModel> menu_bar = {}) {
    using namespace std::chrono_literals;
    auto manager = CVTAccountManager::shared();
    manager->my_selected_folder = env.main_record<CVTFolder>(env.folder_shadow(account, "INBOX")->folder);
    manager->my_selected_account = env.main_record(account);
    main = std::make_unique<CVTMainViewController>();
    if (menu_bar) {
        auto application = registered_application("org.vantor.test.inbox");
        application->set_menubar(menu_bar);
        auto shown = std::make_unique<Gtk::ApplicationWindow>();
        shown->set_show_menubar(true);
        auto* header = Gtk::make_managed<Gtk::HeaderBar>();
        header->pack_start(*Gtk::make_managed<Gtk::Button>("New Message"));
        shown->set_titlebar(*header);
        application->add_window(*shown);
        window = std::move(shown);
    } else {
        window = std::make_unique<Gtk::Window>();
    }
    window->set_default_size(1100, 700);
    window->set_child(main->view());
    window->present();
    auto& list = *main->message_view_controller;
    ASSERT_TRUE(main_queue::spin_until([&] { return list.hosting_view()->get_height() > 500; }, 60s));
    main->post_load_interface();
    auto& table = *list.get_table_view();
    ASSERT_TRUE(main_queue::spin_until([&] { return table.number_of_rows > 0 && !table.is_animating_batches(); }, 60s));
}

}  // namespace vantor::test
