// The actions window over a real store: its rows, newest first, as the cells show them; the rows following
// the store; and the two deletions, started by real clicks.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Actions/Utility/CVTActionRecordText.h"
#include "DrawnLayers.h"
#include "MainWindow/ActionsWindow/CVTActionTableCellView.h"
#include "MainWindow/ActionsWindow/CVTActionWindowController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "RealInput.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "StoreTestEnvironment.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

const char* const kinds[] = {"action_archive", "action_trash", "action_mark_as_read"};
const char* const titles[] = {"Archive", "Trash", "Mark as Read"};

class ActionsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void SetUp() override { UserDefaults::standard().set_file(env.home.path() / "defaults.ini"); }
    void TearDown() override {
        window.reset();
        UserDefaults::standard().set_file({});
    }

    test::StoreTestEnvironment env;
    std::unique_ptr<CVTActionWindowController> window;
    const std::chrono::system_clock::time_point start = std::chrono::system_clock::now() - std::chrono::hours(1);

    // Record i of a kind by i, made i minutes after the start; even ones concern a thread with a subject.
    void add_actions(int from, int to) {
        env.write([&](os::Transaction& t) {
            auto account = t.create<CVTAccount>();
            for (int i = from; i < to; ++i) {
                auto action = t.create<CVTAction>();
                action->set_action_type(kinds[i % 3]);
                action->set_date(start + std::chrono::minutes(i));
                if (i % 2 == 0) {
                    auto thread = t.create<CVTThread>();
                    thread->set_account(account);
                    auto message = t.create<CVTMessage>();
                    message->set_thread(thread);
                    message->set_subject("Subject " + std::to_string(i));
                    action->add_to_action_threads(thread);
                }
            }
            return true;
        });
    }
    os::ObjectID record_id(int i) {
        auto when = start + std::chrono::minutes(i);
        auto found = env.store->main_context().fetch(os::fetch_of<CVTAction>().where(CVTAction::k_date == when));
        return found.empty() ? os::ObjectID{} : found.front()->object_id();
    }

    CVTActionTableViewController& content() { return *window->content_view_controller(); }
    LUMTableView& table() { return *content().get_table_view(); }
    void open() {
        window = std::make_unique<CVTActionWindowController>();
        window->show();
        ASSERT_TRUE(main_queue::spin_until([&] { return content().hosting_view()->get_height() > 200; }, 60s));
    }
    static std::string text_of(const std::shared_ptr<LUMLabelView>& label) { return label->get_text().value_or(""); }
    // What a shown row draws, read from the drawn layers in its band: its title, its subject when it has one, and
    // its details; a band drawing anything else reads "<drawn ...>".
    CVTActionRecordText shown(int row) {
        auto& t = table();
        auto bands = test::drawn_texts_by_band(t, t.bounds(), t.row_height, t.scroll_view->scroll_offset().y);
        auto& texts = bands[row];
        if (texts.size() == 2) return {texts[0], "", texts[1]};
        if (texts.size() == 3) return {texts[0], texts[1], texts[2]};
        std::string all;
        for (auto& text : texts) all += " | " + text;
        return {"<drawn" + all + ">", "", ""};
    }
    // Every shown row reads as record `newest - row` (the newest first).
    void expect_rows_show_records_from(int newest) {
        auto rows = table().visible_rows(0);
        ASSERT_FALSE(rows.empty());
        for (int row : rows) {
            int i = newest - row;
            auto text = shown(row);
            EXPECT_EQ(text.name, titles[i % 3]) << "row " << row;
            EXPECT_EQ(text.subject, i % 2 == 0 ? "Subject " + std::to_string(i) : "") << "row " << row;
            EXPECT_NE(text.detail.find(" State: created,"), std::string::npos) << "row " << row;
        }
    }
};

TEST_F(ActionsWindow, ListsEveryRecordNewestFirstAndAReusedCellShowsOnlyItsOwnRecord) {
    add_actions(0, 40);
    open();
    ASSERT_EQ(table().number_of_rows, 40);
    expect_rows_show_records_from(39);

    // Scrolling hands the cells of rows with a subject to rows without one, and back.
    for (int row : {13, 27, 39, 6}) {
        table().scroll_to_row(row, true, false);
        expect_rows_show_records_from(39);
    }

    // An object that is no action record empties the cell.
    auto view = table().view_for_row(table().visible_rows(0).front());
    ASSERT_TRUE(view);
    view->set_object(nullptr);
    auto* cell = dynamic_cast<CVTActionTableCellView*>(view->cell_view.get());
    EXPECT_EQ(text_of(cell->action_name_field) + text_of(cell->action_desc_field) + text_of(cell->action_info_field), "");
}

TEST_F(ActionsWindow, FollowsTheStoreAndDeletesTheSelectedRecordOrAll) {
    add_actions(0, 3);
    open();
    ASSERT_EQ(table().number_of_rows, 3);
    EXPECT_FALSE(content().btn_action_del.get_sensitive());

    // A change of a shown record reaches its row; a newer record arrives on top.
    auto newest = record_id(2);
    env.write([&](os::Transaction& t) {
        auto action = t.edit<CVTAction>(newest);
        action->set_action_run_state(cvt_action_run_state::failed);
        action->set_action_error("quota");
        return true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return shown(0).name == "Mark as Read - Error: quota"; }, 60s)) << shown(0).name;
    add_actions(3, 4);
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 4 && !table().is_animating_batches(); }, 60s));
    EXPECT_EQ(shown(0).name, "Archive");
    EXPECT_EQ(shown(1).name, "Mark as Read - Error: quota");

    // Select the failed record with a click, then delete it with the button.
    test::RealInput rows(GTK_WIDGET(content().hosting_view()->gobj()));
    ASSERT_TRUE(rows.available());
    rows.move(60, table().row_height * 1.5);
    rows.button(1, true);
    rows.button(1, false);
    ASSERT_TRUE(main_queue::spin_until([&] { return content().btn_action_del.get_sensitive(); }, 60s));
    EXPECT_EQ(table().selected_rows, std::set<int>{1});
    test::RealInput del(GTK_WIDGET(content().btn_action_del.gobj()));
    del.move(content().btn_action_del.get_width() / 2.0, content().btn_action_del.get_height() / 2.0);
    del.button(1, true);
    del.button(1, false);
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 3 && !table().is_animating_batches(); }, 60s));
    EXPECT_FALSE(env.store->main_context().fetch_existing<CVTAction>(newest));
    EXPECT_EQ(shown(0).name, "Archive");
    EXPECT_EQ(shown(1).name, "Trash");
    // The row that took the deleted one's place is selected, and can be deleted in turn.
    EXPECT_EQ(table().selected_rows, std::set<int>{1});
    EXPECT_TRUE(content().btn_action_del.get_sensitive());

    test::RealInput clean(GTK_WIDGET(content().btn_clean.gobj()));
    clean.move(content().btn_clean.get_width() / 2.0, content().btn_clean.get_height() / 2.0);
    clean.button(1, true);
    clean.button(1, false);
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 0 && !table().is_animating_batches(); }, 60s));
    EXPECT_EQ(env.store->main_context().count(os::fetch_of<CVTAction>()), 0);
    EXPECT_FALSE(content().btn_action_del.get_sensitive());
}

// The window's commands with the keyboard alone, through real keys: an arrow selects a record, Tab reaches the
// Delete and Clean buttons, and Space or Return presses them.
TEST_F(ActionsWindow, EachCommandIsReachedByTheKeyboardAlone) {
    add_actions(0, 3);
    open();
    ASSERT_EQ(table().number_of_rows, 3);
    auto& shown_window = window->window();
    test::RealInput keys(GTK_WIDGET(shown_window.gobj()));
    ASSERT_TRUE(keys.available());
    keys.focus_window();
    ASSERT_TRUE(main_queue::spin_until([&] { return shown_window.is_active(); }, 20s));
    auto tab_to = [&](Gtk::Widget* target) {
        for (int press = 0; press < 10 && shown_window.get_focus() != target; ++press) {
            auto* was = shown_window.get_focus();
            keys.key(GDK_KEY_Tab);
            main_queue::spin_until([&] { return shown_window.get_focus() != was; }, 10s);
        }
        return shown_window.get_focus() == target;
    };
    struct Case {
        const char* name;
        bool select_with_down;  // Down in the list first, which selects a record
        Gtk::Button* button;
        unsigned press;
        int rows_left;
    };
    const Case cases[] = {
        {"Delete", true, &content().btn_action_del, GDK_KEY_space, 2},
        {"Clean", false, &content().btn_clean, GDK_KEY_Return, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::ObjectID chosen;
        if (c.select_with_down) {
            ASSERT_TRUE(tab_to(content().hosting_view()));
            keys.key(GDK_KEY_Down);
            ASSERT_TRUE(main_queue::spin_until([&] { return c.button->get_sensitive(); }, 20s))
                << "Down selected " << table().selected_rows.size() << " rows";
            ASSERT_TRUE(content().selected_object());
            chosen = content().selected_object()->object_id();
        }
        ASSERT_TRUE(tab_to(c.button));
        keys.key(c.press);
        EXPECT_TRUE(main_queue::spin_until(
            [&] { return table().number_of_rows == c.rows_left && !table().is_animating_batches(); }, 60s));
        EXPECT_EQ(env.store->main_context().count(os::fetch_of<CVTAction>()), c.rows_left);
        // Delete took the selected record.
        if (c.select_with_down) {
            EXPECT_FALSE(env.store->main_context().fetch_existing<CVTAction>(chosen));
        }
    }
}

}  // namespace
