// The search box under Xvfb with real clicks and keys: search mode, the typing pause, the folder's "in:",
// the contact suggestions with arrows and Return, the spinner following the latest search, and the end of
// search mode on another folder or Escape, which gives the keys back to the list.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "MainWindow/Search/CVTSearchFieldViewController.h"
#include "MainWindow/Search/CVTSearchSuggestionWindowController.h"
#include "Platform/Foundation/MainQueue.h"
#include "RealInput.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {

using namespace std::chrono_literals;

struct SearchFieldListener : CVTSearchFieldViewControllerProtocol {
    std::vector<std::string> events;  // "start", "end", "info <index> <text>", "info none"
    void search_did_start() override { events.push_back("start"); }
    void search_did_end() override { events.push_back("end"); }
    void search_info_did_change(std::shared_ptr<const CVTSearchInfo> info) override {
        events.push_back(info ? "info " + std::to_string(info->search_index) + " " + info->search_string.value_or("-")
                              : "info none");
    }
};

class SearchField : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::AccountsTestEnvironment env;
    os::ObjectID account = env.account("me@vantor.test");
    std::vector<std::string> runs;  // the searches handed on: "<index> <text>"
    std::vector<std::function<void(std::optional<CVTError>)>> ends;  // their completions, in the same order
    std::shared_ptr<CVTSearchFieldViewController> field = CVTSearchFieldViewController::create(CVTMacSearchHelper::Searcher{
        [this](const CVTSearchInfo& info, std::function<void(std::optional<CVTError>)> end) {
            runs.push_back(std::to_string(info.search_index) + " " + info.search_string.value_or("-"));
            ends.push_back(std::move(end));
        },
        [](std::int64_t, bool, auto) {},
        [] { return CVTAccountManager::shared()->my_selected_folder; },
    });
    std::shared_ptr<SearchFieldListener> listener = std::make_shared<SearchFieldListener>();
    Gtk::Window window;
    Gtk::Box box{Gtk::Orientation::VERTICAL};
    Gtk::Button before{"Before"};

    void SetUp() override {
        auto manager = CVTAccountManager::shared();
        manager->my_selected_threads.clear();
        manager->my_selected_folder = nullptr;
        field->search_field_multi_delegatex.add(listener);
        field->focus_after_search = [this]() -> Gtk::Widget* { return &before; };
        box.append(before);
        box.append(field->view());
        window.set_child(box);
        window.set_default_size(420, 300);
        window.present();
        ASSERT_TRUE(main_queue::spin_until([&] { return field->search_field.get_width() > 0 && window.is_active(); }, 60s));
    }
    void TearDown() override {
        field->close_suggestion_window();
        window.unset_child();
        CVTAccountManager::shared()->my_selected_folder = nullptr;
    }

    void contact(const std::string& name, const std::string& mail, int rank) {
        env.write([&](os::Transaction& t) {
            auto c = t.create<CVTContact>();
            c->set_fullName(name);
            c->set_mail(mail);
            c->set_rank(rank);
            return true;
        });
    }
    void click_field(test::RealInput& input) {
        input.move(40, field->search_field.get_height() / 2.0);
        input.button(1, true);
        input.button(1, false);
    }
    // The middle of the clear icon, in the field's coordinates.
    std::pair<double, double> clear_icon() {
        auto area = field->search_field.get_icon_area(Gtk::Entry::IconPosition::SECONDARY);
        return {area.get_x() + area.get_width() / 2.0, area.get_y() + area.get_height() / 2.0};
    }
    void type(test::RealInput& input, const std::string& text) {
        for (char c : text) input.key(static_cast<unsigned long>(c));
    }
    std::vector<std::string> suggestions() {
        auto& window_controller = field->search_suggestion_window_controller;
        return window_controller ? window_controller->row_texts() : std::vector<std::string>{};
    }
    // Lets the field's timers run out.
    void idle_for(std::chrono::milliseconds time) {
        auto until = std::chrono::steady_clock::now() + time;
        main_queue::spin_until([&] { return std::chrono::steady_clock::now() >= until; }, time + 60s);
    }
};

TEST_F(SearchField, TypingSearchesOnceAfterThePauseAndSuggestionsPickAContact) {
    contact("Ann Lee", "ann@x.test", 5);
    contact("Joanna Berg", "jo@y.test", 9);
    contact("Bob Stone", "bob@z.test", 1);
    test::RealInput input(GTK_WIDGET(field->search_field.gobj()));
    ASSERT_TRUE(input.available());

    // A click with the inbox (here: nothing) selected enters search mode with the opening info; nothing runs.
    click_field(input);
    ASSERT_TRUE(main_queue::spin_until([&] { return field->searching; }, 60s));
    EXPECT_EQ(listener->events, (std::vector<std::string>{"start", "info 1 -"}));
    EXPECT_TRUE(runs.empty());

    type(input, "ann");
    ASSERT_TRUE(main_queue::spin_until([&] { return !runs.empty(); }, 60s));
    idle_for(1500ms);
    EXPECT_EQ(runs, std::vector<std::string>{"2 ann"});  // one search for three keystrokes
    EXPECT_TRUE(field->spinning);

    // The contacts whose name or mail holds the word, best ranked first, the first selected.
    ASSERT_TRUE(main_queue::spin_until([&] { return suggestions().size() == 2; }, 60s)) << testing::PrintToString(suggestions());
    EXPECT_EQ(suggestions(), (std::vector<std::string>{"Joanna Berg <jo@y.test>", "Ann Lee <ann@x.test>"}));
    EXPECT_EQ(field->search_suggestion_window_controller->selected_row(), 0);
    EXPECT_EQ(field->search_suggestion_window_controller->preferred_height(), 2 * 20 + 10 + 10);
    EXPECT_TRUE(field->search_suggestion_window_controller->is_shown());

    // Down, then Return picks the second contact: the field asks for mail from that address.
    input.key(GDK_KEY_Down);
    ASSERT_TRUE(main_queue::spin_until([&] { return field->search_suggestion_window_controller->selected_row() == 1; }, 60s));
    input.key(GDK_KEY_Return);
    ASSERT_TRUE(main_queue::spin_until([&] { return runs.size() == 2; }, 60s));
    EXPECT_EQ(field->search_field.get_text(), "from: ann@x.test");
    EXPECT_EQ(runs.back(), "3 from:ann@x.test");
    EXPECT_FALSE(field->search_suggestion_window_controller);
    // The spinner runs while the latest search does: an older one ending leaves it, the latest stops it.
    ends[0](std::nullopt);
    idle_for(100ms);
    EXPECT_TRUE(field->spinning);
    ends[1](std::nullopt);
    EXPECT_TRUE(main_queue::spin_until([&] { return !field->spinning; }, 60s));

    // Return with no list open does nothing.
    input.key(GDK_KEY_Return);
    idle_for(1000ms);
    EXPECT_EQ(runs.size(), 2u);

    // Another folder ends search mode: empty field, no spinner, no list, the listeners told.
    listener->events.clear();
    CVTAccountManager::shared()->notify_selection(account_manager_event::folder, false);
    EXPECT_FALSE(field->searching);
    EXPECT_EQ(field->search_field.get_text(), "");
    EXPECT_FALSE(field->spinning);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"info none", "end"}));
    field->end_search();  // the cancel button outside search mode does nothing
    EXPECT_EQ(listener->events.size(), 2u);
}

TEST_F(SearchField, TabNeverOpensTheFieldAndAClickInALabelFillsItsName) {
    auto work = env.folder(account, folder_type::generic, "Work");
    env.write([&](os::Transaction& t) {
        t.edit<CVTFolder>(work)->set_name("Work");
        return true;
    });
    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(work);
    test::RealInput input(GTK_WIDGET(field->search_field.gobj()));
    ASSERT_TRUE(input.available());

    before.grab_focus();
    input.key(GDK_KEY_Tab);
    idle_for(500ms);
    EXPECT_FALSE(field->searching);
    EXPECT_FALSE(field->is_editing());

    click_field(input);
    ASSERT_TRUE(main_queue::spin_until([&] { return !runs.empty(); }, 60s));
    EXPECT_EQ(field->search_field.get_text(), "in: Work ");
    EXPECT_TRUE(field->is_editing());
    EXPECT_EQ(runs, std::vector<std::string>{"2 in:Work"});

    // Emptying the field keeps search mode and publishes an empty search without running it.
    for (int i = 0; i < 9; ++i) input.key(GDK_KEY_BackSpace);
    ASSERT_TRUE(main_queue::spin_until([&] { return listener->events.back() == "info 3 "; }, 60s))
        << testing::PrintToString(listener->events);
    EXPECT_TRUE(field->searching);
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_FALSE(field->spinning);  // no search runs for an empty field

    // Escape leaves search mode and gives the keys back to the list: a "j" then is no search.
    input.key(GDK_KEY_Escape);
    ASSERT_TRUE(main_queue::spin_until([&] { return !field->searching; }, 60s));
    EXPECT_TRUE(before.has_focus());
    EXPECT_FALSE(field->is_editing());
    input.key(GDK_KEY_j);
    idle_for(1000ms);
    EXPECT_EQ(field->search_field.get_text(), "");
    EXPECT_FALSE(field->searching);
    EXPECT_EQ(runs.size(), 1u);
}

// The clear icon ends search mode for any press on it: with nothing in the way, and when a window comes up
// while the button is down (GTK then gives the release to that window).
TEST_F(SearchField, TheClearIconEndsTheSearchEvenWhenAWindowTakesTheRelease) {
    test::RealInput input(GTK_WIDGET(field->search_field.gobj()));
    ASSERT_TRUE(input.available());
    int presses = 0;
    field->search_field.signal_icon_press().connect([&](Gtk::Entry::IconPosition) { ++presses; });
    for (bool window_in_between : {false, true}) {
        SCOPED_TRACE(window_in_between ? "a window comes up during the click" : "a plain click");
        click_field(input);
        type(input, "ann");
        ASSERT_TRUE(main_queue::spin_until([&] { return field->searching && !runs.empty(); }, 60s));
        listener->events.clear();
        runs.clear();

        auto [x, y] = clear_icon();
        input.move(x, y);
        input.button(1, true);
        ASSERT_TRUE(main_queue::spin_until([&] { return presses > 0; }, 60s));
        presses = 0;
        Gtk::Window alert;
        if (window_in_between) {
            alert.set_transient_for(window);
            alert.set_modal(true);
            alert.set_default_size(200, 100);
            alert.present();
            ASSERT_TRUE(main_queue::spin_until([&] { return alert.get_mapped(); }, 60s));
        }
        input.button(1, false);
        ASSERT_TRUE(main_queue::spin_until([&] { return !field->searching; }, 60s));
        EXPECT_EQ(field->search_field.get_text(), "");
        EXPECT_EQ(listener->events, (std::vector<std::string>{"info none", "end"}));
        alert.close();
    }
}

}  // namespace vantor
