#pragma once
// The real main view over an account of the test server, in a shown window: the inbox's rows, and real clicks,
// presses and drags at points of a row.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "InboxWindow.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "MainWindow/List/LUMMessageTableCellView.h"
#include "MenuWidgets.h"
#include "Platform/Foundation/MainQueue.h"
#include "RealInput.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "SyncTestEnvironment.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor::test {

using namespace std::chrono_literals;

class MessageListWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    SyncTestEnvironment env;
    std::string mail;
    os::ObjectID account;
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<CVTMainViewController> main;
    std::map<std::string, std::string> label_ids;  // Gmail's ids of the labels made by mailbox()
    std::vector<int> days;  // when set, "topic i" is dated days[i] days after the first day, at noon

    void SetUp() override { CVTColorManager::shared().set_light_colors(); }
    void TearDown() override {
        test::close_inbox_window(main, window);
    }

    // An account of its own whose inbox holds "topic 0" (oldest) to "topic n-1" (newest), one message each,
    // those named in `unread` unread; synchronised as a refresh brings it.
    void mailbox(const std::string& name, int threads, std::set<int> unread, std::vector<std::string> user_labels = {}) {
        mail = name + "@vantor.test";
        auto& peer = sync_peer();
        peer.add_account(mail);
        for (auto& label : user_labels) label_ids[label] = peer.create_label(mail, label);
        add_topics(mail, threads, unread, days);
        account = env.synchronised(mail);
    }

    void open_inbox(Glib::RefPtr<Gio::MenuModel> menu_bar = {}) {
        open_inbox_window(env, account, main, window, std::move(menu_bar));
    }

    CVTMessageViewController& list() { return *main->message_view_controller; }
    LUMTableView& table() { return *list().get_table_view(); }

    std::string subject_at(int row) {
        auto sort = list().thread_sort_at(row);
        return sort && sort->message() ? sort->message()->subject().value_or("") : "";
    }
    int row_of(const std::string& subject) {
        for (int row = 0; row < table().number_of_rows; ++row) {
            if (subject_at(row) == subject) return row;
        }
        return -1;
    }
    // The store's copy of the thread whose message has the subject.
    std::shared_ptr<CVTMessage> stored(const std::string& subject) {
        return env.write([&](os::Transaction& t) -> std::shared_ptr<CVTMessage> {
            for (auto& thread : t.fetch_existing<CVTAccount>(account)->threads()) {
                for (auto& m : thread->messages()) {
                    if (m->subject() == subject) return m;
                }
            }
            return nullptr;
        });
    }
    bool unread_in_store(const std::string& subject) { return stored(subject)->unread() == 1; }
    std::vector<std::string> gmail_labels(const std::string& subject) {
        return sync_peer().message_labels(mail, stored(subject)->gmailMessageId().value_or(""));
    }
    bool gmail_has(const std::string& subject, const std::string& label) {
        auto labels = gmail_labels(subject);
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    }

    // A point of the row in the list's widget.
    layers::Point point_in_row(int row, double x, double y = 50) {
        auto view = table().view_for_row(row);
        EXPECT_TRUE(view) << "row " << row;
        return view ? view->convert_point_to({x, y}, list().my_host_layer.get()) : layers::Point{};
    }
    // A real click at a point of the row's own coordinates.
    void click_at(const std::string& subject, double x, double y) {
        int row = row_of(subject);
        ASSERT_GE(row, 0) << subject;
        auto point = point_in_row(row, x, y);
        RealInput input(GTK_WIDGET(list().hosting_view()->gobj()));
        ASSERT_TRUE(input.available());
        input.move(point.x, point.y);
        input.button(1, true);
        input.button(1, false);
    }
    LUMMessageTableCellView* cell_of(const std::string& subject) {
        auto view = table().view_for_row(row_of(subject));
        return view ? dynamic_cast<LUMMessageTableCellView*>(view->cell_view.get()) : nullptr;
    }
    // A real press and release of a mouse button on the row.
    void press_row(const std::string& subject, unsigned button) {
        int row = row_of(subject);
        ASSERT_GE(row, 0) << subject;
        auto point = point_in_row(row, 200);
        RealInput input(GTK_WIDGET(list().hosting_view()->gobj()));
        ASSERT_TRUE(input.available());
        input.move(point.x, point.y);
        input.button(button, true);
        input.button(button, false);
    }
    void click(const std::string& subject) {
        press_row(subject, 1);
        int row = row_of(subject);
        ASSERT_TRUE(main_queue::spin_until([&] { return table().selected_rows == std::set<int>{row}; }, 60s)) << subject;
    }
    // A right click: the row's context menu pops up.
    void right_click(const std::string& subject) { press_row(subject, 3); }
    // A real click on the shown menu item with that text.
    void choose(const std::string& label) {
        auto* item = still_menu_item(GTK_WIDGET(window->gobj()), label, 60s);
        ASSERT_TRUE(item) << label;
        click_middle(item);
    }
    // A real press, a drag of `distance` points across the row in small steps, `before_release` and a release.
    // `at` is where the press lands in the row; by default in its middle, near the side it leaves from.
    void swipe(const std::string& subject, bool toward_left, double distance = 350,
               const std::function<void(LUMRowView&)>& before_release = {}, std::optional<layers::Point> at = {}) {
        int row = row_of(subject);
        ASSERT_GE(row, 0) << subject;
        double from = at ? at->x : toward_left ? 365 : 15, to = toward_left ? from - distance : from + distance;
        auto start = point_in_row(row, from, at ? at->y : 50);
        RealInput input(GTK_WIDGET(list().hosting_view()->gobj()));
        ASSERT_TRUE(input.available());
        input.move(start.x, start.y);
        input.button(1, true);
        main_queue::spin_until([] { return false; }, 50ms);
        // The table decides what a drag is on its first move: a few short moves first, so that even when a
        // busy machine hands GTK several at once and it keeps only the last, that one is still near the start.
        double toward = to < from ? -1 : 1;
        for (int step = 1; step <= 3; ++step) {
            input.move(start.x + toward * 4 * step, start.y);
            main_queue::spin_until([] { return false; }, 50ms);
        }
        for (int step = 1; step <= 14; ++step) {
            input.move(start.x + (to - from) * step / 14, start.y);
            main_queue::spin_until([] { return false; }, 20ms);
        }
        if (before_release) {
            auto view = table().view_for_row(row);
            ASSERT_TRUE(view);
            before_release(*view);
        }
        input.button(1, false);
    }
    static void set_mark_as_read(std::optional<long long> value) {
        if (value) CVTPreferenceData::shared().set_value("pref_mark_as_read", *value);
        else CVTPreferenceData::shared().set_value("pref_mark_as_read", std::string("soon"));
    }
};

}  // namespace vantor::test
