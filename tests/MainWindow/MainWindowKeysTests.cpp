// The main window's keys and selection with real X keys and clicks against the test server: what reaches Gmail
// after the list, the reader or the menu bar had the keyboard, after a select-all and after the list was
// drawn again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "MainWindow/CVTKeyBoardEvents.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "MessageListWindow.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/Web/EditingCaret.h"
#include "Platform/Web/PageView.h"
#include "TempHome.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

class MainWindowKeys : public test::MessageListWindow {
protected:
    CVTKeyBoardEvents keys;

    // The inbox of `threads` threads in the window, its keys watched, the window holding the keyboard.
    void open_with_keys(const std::string& name, int threads, Glib::RefPtr<Gio::MenuModel> menu_bar = {}) {
        mailbox(name, threads, {});
        set_mark_as_read(4);
        open_inbox(menu_bar);
        keys.start_monitoring(*window, main->view());
        input().focus_window();
        ASSERT_TRUE(main_queue::spin_until([&] { return window->is_active(); }, 60s));
    }
    test::RealInput input() { return test::RealInput(GTK_WIDGET(list().hosting_view()->gobj())); }
    void press(guint keyval, unsigned modifiers = 0) { input().key(keyval, modifiers); }

    bool starred_on_gmail(const std::string& subject) { return gmail_has(subject, "STARRED"); }
    // Waits until exactly the threads named are starred on Gmail (the others of `all` not).
    bool gmail_stars_exactly(const std::set<std::string>& starred, const std::vector<std::string>& all) {
        return main_queue::spin_until([&] {
            for (auto& subject : all) {
                if (starred_on_gmail(subject) != starred.contains(subject)) return false;
            }
            return true;
        }, 60s);
    }
    std::vector<std::string> subjects(int threads) {
        std::vector<std::string> out;
        for (int i = 0; i < threads; ++i) out.push_back("topic " + std::to_string(i));
        return out;
    }
};

// Down and Up move the selection as soon as the list is shown, before any click.
TEST_F(MainWindowKeys, ArrowsMoveTheSelectionFromTheStart) {
    open_with_keys("arrows", 4);
    ASSERT_EQ(subject_at(0), "topic 3");
    press(GDK_KEY_Down);
    press(GDK_KEY_Down);
    press(GDK_KEY_Up);
    press(GDK_KEY_s);
    EXPECT_TRUE(gmail_stars_exactly({"topic 2"}, subjects(4)));
}

// The list's own letter moves with a combination of modifiers do nothing: the next command acts on the thread
// that was selected.
TEST_F(MainWindowKeys, CombinationsOfTheMoveLettersDoNothing) {
    open_with_keys("letters", 4);
    click("topic 2");
    struct Combination {
        guint keyval;
        unsigned modifiers;
    };
    const Combination combinations[] = {
        {GDK_KEY_j, GDK_CONTROL_MASK | GDK_ALT_MASK},
        {GDK_KEY_j, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {GDK_KEY_k, GDK_CONTROL_MASK | GDK_ALT_MASK},
        {GDK_KEY_k, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {GDK_KEY_j, GDK_SHIFT_MASK | GDK_ALT_MASK},
    };
    bool starred = false;
    for (auto c : combinations) {
        press(c.keyval, c.modifiers);
        // The star toggles on the thread still selected, alone.
        press(GDK_KEY_s);
        starred = !starred;
        std::set<std::string> expected;
        if (starred) expected.insert("topic 2");
        ASSERT_TRUE(gmail_stars_exactly(expected, subjects(4))) << gdk_keyval_name(c.keyval) << " " << c.modifiers;
        EXPECT_EQ(table().selected_rows, std::set<int>{1});
    }
}

// After Control-A, a plain click on a row selects that row alone, and the next command acts on its thread only.
TEST_F(MainWindowKeys, APlainClickAfterSelectAllSelectsThatRowAlone) {
    open_with_keys("narrow", 4);
    press(GDK_KEY_a, GDK_CONTROL_MASK);
    ASSERT_TRUE(main_queue::spin_until([&] { return table().selected_rows.size() == 4; }, 60s));
    click("topic 1");
    press(GDK_KEY_s);
    EXPECT_TRUE(gmail_stars_exactly({"topic 1"}, subjects(4)));
    ASSERT_EQ(CVTAccountManager::shared()->my_selected_threads.size(), 1u);
}

// Drawing the rows again for the icons switch or a change of the accounts keeps the selection and the open
// thread: the next command acts on the thread the user chose.
TEST_F(MainWindowKeys, ShowIconsAndAccountChangesKeepTheSelectionAndTheOpenThread) {
    open_with_keys("keep", 4);
    click("topic 1");
    auto chosen = CVTAccountManager::shared()->my_selected_threads.front()->object_id();
    bool starred = false;
    for (const char* change : {"pref_show_icons", CVTPreferenceData::accounts_changed}) {
        auto before = table().view_for_row(2);
        if (std::string(change) == "pref_show_icons") CVTPreferenceData::shared().set_value("pref_show_icons", 0LL);
        std::thread([change] { NotificationCenter::default_center().post(change); }).join();
        ASSERT_TRUE(main_queue::spin_until([&] { return table().view_for_row(2) && table().view_for_row(2) != before; }, 60s))
            << change;
        EXPECT_EQ(table().selected_rows, std::set<int>{2}) << change;
        auto& selected = CVTAccountManager::shared()->my_selected_threads;
        ASSERT_EQ(selected.size(), 1u) << change;
        EXPECT_EQ(selected.front()->object_id(), chosen) << change;
        press(GDK_KEY_s);
        starred = !starred;
        std::set<std::string> expected;
        if (starred) expected.insert("topic 1");
        EXPECT_TRUE(gmail_stars_exactly(expected, subjects(4))) << change;
    }
    CVTPreferenceData::shared().set_value("pref_show_icons", 1LL);
}

// A menu of the menu bar opened and closed with Escape gives the keyboard back to the list.
TEST_F(MainWindowKeys, AMenuClosedWithEscapeGivesTheKeysBack) {
    auto undo = std::make_shared<UndoManager>();
    auto menu = CVTAppMenu::create(undo);
    open_with_keys("menus", 3, menu->main_menu);
    window->insert_action_group("win", menu->actions);
    ASSERT_EQ(subject_at(0), "topic 2");
    bool starred = false;
    for (auto [title, inside] : {std::pair{"Messages", "Archive"}, std::pair{"Mail Vantor", "Quit"}}) {
        auto* item = test::still_menu_item(GTK_WIDGET(window->gobj()), title, 60s);
        ASSERT_TRUE(item) << title;
        test::click_middle(item);
        ASSERT_TRUE(test::still_menu_item(GTK_WIDGET(window->gobj()), inside, 60s)) << title;
        press(GDK_KEY_Escape);
        press(GDK_KEY_s);
        starred = !starred;
        EXPECT_TRUE(main_queue::spin_until([&] { return starred_on_gmail("topic 2") == starred; }, 60s)) << title;
        // The pointer left over the bar may take the focus again as the menu goes; it comes back at once.
        EXPECT_TRUE(main_queue::spin_until([&] { return window->get_focus() == list().hosting_view(); }, 10s))
            << title << ": the focus is on "
            << (window->get_focus() ? G_OBJECT_TYPE_NAME(window->get_focus()->gobj()) : "nothing");
    }
    EXPECT_FALSE(starred_on_gmail("topic 1"));
}

// A page in the reader's pane with text and a box that takes typing.
const char* reader_page = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;font:16px sans-serif">
<p id="text" style="height:150px;margin:0">Hello from the reader.</p>
<div id="box" contenteditable="true" style="height:150px;border:1px solid black"></div>
</body></html>)HTML";

// A click in the reader leaves the single keys working; only while the caret is in the page's typing box do the
// letters go to it.
TEST_F(MainWindowKeys, TheReaderKeepsTheSingleKeysUnlessTheCaretIsInATypingBox) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Render");
    std::ofstream(dir.path() / "Render" / "page.html") << reader_page;
    auto page = std::make_shared<PageView>(PageViewSettings{dir.path() / "Render", dir.path() / "Rules", false, "vantor", {}, ""});
    std::optional<std::string> loaded;
    page->on_load([&](std::optional<std::string> error) { loaded = error.value_or("finished"); });
    page->load("page.html");
    env.services->hooks<CVTMainWindowHooks>().make_reader_pane = [page] {
        page->widget().set_vexpand(true);
        return std::shared_ptr<Gtk::Widget>(page, &page->widget());
    };
    open_with_keys("reader", 3);
    env.services->hooks<CVTMainWindowHooks>().make_reader_pane = nullptr;
    ASSERT_TRUE(main_queue::spin_until([&] { return loaded.has_value(); }, 60s));
    ASSERT_EQ(*loaded, "finished");
    auto evaluate = [&](const std::string& script) {
        std::optional<nlohmann::json> result;
        page->evaluate(script, [&](auto value) { result = value ? *value : nlohmann::json("error: " + value.error()); });
        EXPECT_TRUE(main_queue::spin_until([&] { return result.has_value(); }, 60s));
        return result.value_or(nullptr);
    };
    auto click_page = [&](double y) {
        test::RealInput at(GTK_WIDGET(page->widget().gobj()));
        at.move(100, y);
        at.button(1, true);
        at.button(1, false);
    };
    ASSERT_EQ(subject_at(0), "topic 2");

    // A click on the text: e archives the selected thread on Gmail.
    click_page(60);
    ASSERT_TRUE(main_queue::spin_until([&] { return window->get_focus() == &page->widget(); }, 60s));
    press(GDK_KEY_e);
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 2", "INBOX"); }, 60s));

    // In the typing box the letters are typed; nothing reaches Gmail.
    click_page(220);
    ASSERT_TRUE(main_queue::spin_until([&] { return evaluate("document.activeElement.id") == "box"; }, 60s));
    // The page tells where its caret is a moment after the click: a typist's first key comes later still.
    ASSERT_TRUE(main_queue::spin_until([&] { return caret_in_editable(page->widget().gobj()); }, 60s));
    press(GDK_KEY_e);
    press(GDK_KEY_s);
    EXPECT_TRUE(main_queue::spin_until([&] { return evaluate("document.getElementById('box').textContent") == "es"; }, 60s));
    // Back on the text, the keys act again.
    click_page(60);
    ASSERT_TRUE(main_queue::spin_until([&] { return !caret_in_editable(page->widget().gobj()); }, 60s));
    press(GDK_KEY_s);
    EXPECT_TRUE(main_queue::spin_until([&] { return starred_on_gmail(subject_at(table().lastx_selected_row)); }, 60s));
    for (auto& subject : subjects(3)) EXPECT_TRUE(subject == "topic 2" || gmail_has(subject, "INBOX")) << subject;
    EXPECT_EQ(evaluate("document.getElementById('box').textContent"), "es");
}

}  // namespace
}  // namespace vantor
