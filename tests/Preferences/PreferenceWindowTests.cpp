// The preferences window from the application's command: one at a time, its size kept, a row of toggle
// buttons choosing the panes; the General and Advanced panes clicked for real, with the store read back.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <mutex>

#include "AccountsTestEnvironment.h"
#include "AlertButtons.h"
#include "LogCapture.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/ActionsWindow/CVTActionWindowController.h"
#include "MainWindow/CVTWindowController.h"
#include "MenuWidgets.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Preferences/CVTPrefControls.h"
#include "Preferences/CVTPrefGeneralViewController.h"
#include "Preferences/CVTPreferenceToolBar.h"
#include "Preferences/PreferencesHooks.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ViewKit/Windows/CVTWindowState.h"
#include "ViewKit/Windows/WindowPlace.h"

namespace vantor {

using namespace std::chrono_literals;

namespace {

// Every label shown under a widget, in tree order.
void shown_texts(Gtk::Widget& root, std::vector<std::string>& out) {
    // An unmapped widget ends the walk for its whole subtree, so text in a closed menu or a hidden
    // part does not count. That is what lets shows() stand for what the user sees, though a label
    // scrolled out of view still counts while it is mapped.
    if (!root.get_mapped()) return;
    if (auto* label = dynamic_cast<Gtk::Label*>(&root)) out.push_back(label->get_text());
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) shown_texts(*child, out);
}
std::vector<std::string> shown_texts(Gtk::Widget& root) {
    std::vector<std::string> out;
    shown_texts(root, out);
    return out;
}
// The whole text must match, punctuation included: "Mark as Read:" is found only with its colon.
bool shows(Gtk::Widget& root, const std::string& text) {
    auto all = shown_texts(root);
    return std::find(all.begin(), all.end(), text) != all.end();
}

// Searches depth first, a widget before its children, and returns the first match or null. Unlike
// shown_texts it does not ask whether a widget is mapped, so a match may not be laid out yet.
// Callers name W themselves, because it cannot be deduced from a lambda passed as a std::function.
template <class W>
W* find_widget(Gtk::Widget& root, const std::function<bool(W&)>& match) {
    if (auto* w = dynamic_cast<W*>(&root); w && match(*w)) return w;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = find_widget<W>(*child, match)) return found;
    return nullptr;
}
// Null when no check box has exactly this title. The widget tree owns the result, so look it up
// again once the pane has been replaced.
Gtk::CheckButton* check_box(Gtk::Widget& root, const std::string& title) {
    return find_widget<Gtk::CheckButton>(root, [&](Gtk::CheckButton& b) { return std::string(b.get_label()) == title; });
}
// The pop-up of the row whose label reads `label`.
CVTPrefPopUpButton* pop_up_of(const std::shared_ptr<CVTViewController>& pane, const std::string& label) {
    // Goes by the pane's direct child controllers rather than its widgets, since the label text
    // and the pop-up meet in the row's controller. The result belongs to that row, so it must be
    // asked for anew after a switch of pane.
    for (auto& child : pane->child_view_controllers) {
        if (auto* row = dynamic_cast<CVTPrefLabelPopUpViewController*>(child.get()); row && row->label_text == label)
            return &row->pop_up_button();
    }
    return nullptr;
}

using test::choose;

// Clicks once, then polls `done` for up to ten seconds. The click is not repeated, which matters
// for a check box: a second one would undo the first. Choose a condition that is false beforehand,
// or a true result says nothing about the click. False also comes back if the widget never gets a
// width.
bool click_until(Gtk::Widget& widget, const std::function<bool()>& done) {
    if (!main_queue::spin_until([&] { return widget.get_width() > 0; }, 10s)) return false;
    test::click_middle(GTK_WIDGET(widget.gobj()));
    return main_queue::spin_until(done, 10s);
}

class PreferenceWindow : public ::testing::Test {
protected:
    // No Gtk::Application runs here, so GTK and gtkmm's wrapper tables are initialised by hand
    // before the first widget is made. The preferences are then loaded from this environment's
    // home, because `prefs` refers to the shared store and not to one of the test's own.
    void SetUp() override {
        gtk_init();
        Gtk::init_gtkmm_internals();
        prefs.load(env.home.path() / "Preferences");
        // The hook has to be set before open(), which makes the window. Tests that need the
        // toolbar put recorded_content in its place first.
        env.services->hooks<CVTMainWindowHooks>().make_preference_content = make_preference_content;
        windows = std::make_shared<CVTAuxiliaryWindows>(nullptr);
    }
    void TearDown() override {
        // The controller goes away only once the main loop has handled the close, hence the wait.
        // Saves are waited for last, after the window can cause no more of them and while the
        // environment's home directory is still there.
        if (windows->my_preference_controller) windows->my_preference_controller->window().close();
        main_queue::spin_until([&] { return !windows->my_preference_controller; }, 5s);
        prefs.wait_for_saves();
    }
    static CVTPreferenceToolBar* toolbar_of(Gtk::Window& window);
    // Opens the window and waits until its pane is drawn.
    Gtk::Window& open() {
        // Uses EXPECT rather than ASSERT because a function that returns a value cannot hold an
        // ASSERT. The reference is good until the window is closed; after that, open() must be
        // called again.
        windows->preference_out();
        auto& window = windows->my_preference_controller->window();
        EXPECT_TRUE(main_queue::spin_until([&] { return window.get_mapped() && window.get_width() > 0; }, 20s));
        return window;
    }

    // Members are destroyed in reverse order, so `windows` goes before the environment whose
    // services it was used with.
    test::AccountsTestEnvironment env;
    CVTPreferenceData& prefs = CVTPreferenceData::shared();
    std::shared_ptr<CVTAuxiliaryWindows> windows;
};

// The toolbar the hook made for the window, found through its buttons' owner.
std::vector<std::pair<Gtk::Window*, CVTPreferenceToolBar*>> made_toolbars;
// Null for a window whose content did not come from recorded_content. Entries are not taken out
// when a window closes, so ask only about a window that is still open.
CVTPreferenceToolBar* PreferenceWindow::toolbar_of(Gtk::Window& window) {
    // The latest first: a new window may take a closed one's address.
    for (auto it = made_toolbars.rbegin(); it != made_toolbars.rend(); ++it)
        if (it->first == &window) return it->second;
    return nullptr;
}

// Does the work of the usual content hook and also notes which toolbar belongs to which window.
// The returned shared_ptr<void> keeps the toolbar's real deleter, so its holder destroys it
// properly; made_toolbars holds a plain pointer and keeps nothing alive.
std::shared_ptr<void> recorded_content(Gtk::Window& window) {
    auto toolbar = std::make_shared<CVTPreferenceToolBar>(window);
    made_toolbars.emplace_back(&window, toolbar.get());
    return toolbar;
}

TEST_F(PreferenceWindow, OneWindowOnItsPaneUntilClosedThenGeneralAgainAtItsSize) {
    env.services->hooks<CVTMainWindowHooks>().make_preference_content = recorded_content;
    auto& window = open();
    auto* first = windows->my_preference_controller.get();
    auto* bar = toolbar_of(window);
    ASSERT_TRUE(bar);
    EXPECT_EQ(window.get_title(), "Preferences");

    // Five toggle buttons in the header bar, in order; Aliases is never offered.
    auto* header = window.get_titlebar();
    ASSERT_TRUE(header);
    std::vector<std::string> titles;
    // The titles are read in the order of identifiers(), so the comparison checks both the names
    // and their order. The loop after it checks that each title is really shown in the header bar.
    for (const auto& id : bar->identifiers()) titles.push_back(bar->button(id)->get_label());
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Accounts", "Signature", "Organize", "Advanced"}));
    for (const auto& title : titles) EXPECT_TRUE(shows(*header, title)) << title;
    EXPECT_FALSE(shows(*header, "Aliases"));
    EXPECT_EQ(bar->shown_identifier(), "general");
    EXPECT_TRUE(bar->button("general")->get_active());
    EXPECT_TRUE(shows(window, "Mark as Read:"));

    // A real click on Advanced shows it; the command again fronts the same window on that pane.
    ASSERT_TRUE(click_until(*bar->button("advanced"), [&] { return shows(window, "Default Sender:"); }));
    EXPECT_EQ(bar->shown_identifier(), "advanced");
    EXPECT_FALSE(bar->button("general")->get_active());
    windows->preference_out();
    EXPECT_EQ(windows->my_preference_controller.get(), first);
    EXPECT_EQ(bar->shown_identifier(), "advanced");

    // The identifier nobody offers still switches, to an empty pane; an unknown one changes nothing.
    bar->switch_panel("alias");
    EXPECT_EQ(bar->pane()->preferred_width, 500);
    EXPECT_EQ(bar->pane()->preferred_height, 400);
    bar->switch_panel("support");
    EXPECT_EQ(bar->shown_identifier(), "alias");

    window.set_default_size(640, 520);
    // `window`, `bar` and `first` must not be used after this. The wait is needed because
    // preference_out() keeps to an existing controller, as seen above, and a new window is wanted
    // here.
    window.close();
    ASSERT_TRUE(main_queue::spin_until([&] { return !windows->my_preference_controller; }, 5s));
    auto& again = open();
    int width = 0, height = 0;
    // Reads the size the window was given to open at, 640 by 520, which does not depend on what
    // the window manager then allots.
    again.get_default_size(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 520);
    EXPECT_EQ(toolbar_of(again)->shown_identifier(), "general");
}

TEST_F(PreferenceWindow, GeneralPaneShowsTheStoreAndStoresEachClickAtOnce) {
    std::mutex mutex;
    std::vector<std::string> posted;
    auto& center = NotificationCenter::default_center();
    std::vector<NotificationCenter::Token> tokens;
    // The observers are in place before the window opens, so a value announced merely by building
    // the pane would show up as an extra entry in `posted` and fail the comparison.
    for (const char* key : {"pref_open_link_in_bg", "pref_mark_as_read", "pref_notification_sound"})
        tokens.push_back(center.add_observer(key, [&](const Notification& n) {
            // The lock keeps the list whole should a notification arrive on a thread other than
            // the one reading it.
            std::lock_guard lock(mutex);
            posted.push_back(n.name);
        }));
    env.services->hooks<CVTMainWindowHooks>().make_preference_content = recorded_content;
    auto& window = open();
    auto* bar = toolbar_of(window);
    // A fresh installation: sound on, links in front, marked at once.
    auto* sound = check_box(window, "Play sounds when receiving/sending mail");
    auto* links = check_box(window, "Open Links in Background");
    auto* mark = pop_up_of(bar->pane(), "Mark as Read:");
    ASSERT_TRUE(sound && links && mark);
    EXPECT_TRUE(sound->get_active());
    EXPECT_FALSE(links->get_active());
    EXPECT_TRUE(shows(*mark, "On Click"));

    // A check box is stored as an integer, 1 for on and 0 for off. Links starts off, so its click
    // must store 1; sound starts on, so its click must store 0.
    ASSERT_TRUE(click_until(*links, [&] { return prefs.get_value("pref_open_link_in_bg") == PreferenceValue(1LL); }));
    ASSERT_TRUE(click_until(*sound, [&] { return prefs.get_value("pref_notification_sound") == PreferenceValue(0LL); }));
    ASSERT_TRUE(choose(*mark, "Mark on Click Delay 3s"));
    // Read without waiting: the value must be in the store by the time the menu has closed, which
    // is when choose() returns.
    EXPECT_EQ(prefs.get_value("pref_mark_as_read"), PreferenceValue(3LL));
    EXPECT_TRUE(shows(*mark, "Mark on Click Delay 3s"));
    // Choosing the entry already chosen stores and announces it again.
    ASSERT_TRUE(choose(*mark, "Mark on Click Delay 3s"));
    prefs.wait_for_saves();
    {
        std::lock_guard lock(mutex);
        // Two clicks and two choices make four posts, in the order they were made.
        EXPECT_EQ(posted, (std::vector<std::string>{"pref_open_link_in_bg", "pref_notification_sound",
                                                    "pref_mark_as_read", "pref_mark_as_read"}));
    }
    // The observers' lambdas refer to this function's `mutex` and `posted`, so they are removed
    // before those go out of scope.
    for (auto token : tokens) center.remove_observer(token);

    // Another pane and back: a fresh General pane built from the store.
    ASSERT_TRUE(click_until(*bar->button("accounts"), [&] { return bar->shown_identifier() == "accounts"; }));
    ASSERT_TRUE(click_until(*bar->button("general"), [&] { return bar->shown_identifier() == "general"; }));
    // `links`, `sound` and `mark` belong to the former pane by now. Here `links` serves only as an
    // address to compare with, and the controls are looked up again.
    EXPECT_NE(check_box(window, "Open Links in Background"), links);
    EXPECT_TRUE(check_box(window, "Open Links in Background")->get_active());
    EXPECT_FALSE(check_box(window, "Play sounds when receiving/sending mail")->get_active());
    EXPECT_TRUE(shows(*pop_up_of(bar->pane(), "Mark as Read:"), "Mark on Click Delay 3s"));

    // A value outside the menu selects nothing: the first entry shows.
    prefs.set_value("pref_mark_as_read", 9LL);
    bar->switch_panel("general");
    EXPECT_TRUE(shows(*pop_up_of(bar->pane(), "Mark as Read:"), "On Click"));
    // The text alone cannot tell this case from "On Click" really being chosen; the empty
    // selection does.
    EXPECT_EQ(pop_up_of(bar->pane(), "Mark as Read:")->selected(), std::nullopt);
}

TEST_F(PreferenceWindow, AdvancedPaneListsEverySenderButTheUnifiedOneAndStoresChoices) {
    // Accounts, alias and stored reply address are put in before the window opens, so the pane
    // finds them when it is built. They cover an enabled account, a disabled one, the unified one
    // that must be left out, and an alias of the first.
    auto ann = env.account("ann@vantor.test", account_state::enabled, 0);
    env.account("bob@vantor.test", account_state::disabled, 1);
    env.account("All", account_state::enabled, 2, account_type::all);
    env.alias(ann, "sales@vantor.test");
    prefs.set_value("pref_global_reply", std::string("sales@vantor.test"));
    std::vector<std::optional<CVTError>> resets;
    std::function<void(std::optional<CVTError>)> answer;
    env.services->hooks<PreferencesHooks>().reset_icons = [&](std::function<void(std::optional<CVTError>)> done) {
        resets.emplace_back();
        answer = std::move(done);
    };
    env.services->hooks<CVTMainWindowHooks>().make_preference_content = recorded_content;
    auto& window = open();
    auto* bar = toolbar_of(window);
    ASSERT_TRUE(click_until(*bar->button("advanced"), [&] { return shows(window, "Default Sender:"); }));
    auto pane = bar->pane();

    auto* sender = pop_up_of(pane, "Default Sender:");
    auto* reply = pop_up_of(pane, "Global Reply:");
    ASSERT_TRUE(sender && reply);
    // Separators are left out, as they are not entries one can choose.
    auto titles = [](CVTPrefPopUpButton& p) {
        std::vector<std::string> out;
        for (const auto& item : p.items())
            if (!item.separator) out.push_back(item.title);
        return out;
    };
    auto senders = titles(*sender);
    // Three fixed entries plus ann, bob and the sales alias make six. This is an ASSERT because
    // the ranges below start at begin() + 3 and need that many elements. The fixed entries are
    // compared in menu order, the addresses only after sorting, so their order in the menu is left
    // open.
    ASSERT_EQ(senders.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(senders.begin(), senders.begin() + 3),
              (std::vector<std::string>{"Selected Account", "Last Used", "Ask"}));
    std::sort(senders.begin() + 3, senders.end());  // accounts and aliases, disabled ones too; never "All"
    EXPECT_EQ(std::vector<std::string>(senders.begin() + 3, senders.end()),
              (std::vector<std::string>{"ann@vantor.test", "bob@vantor.test", "sales@vantor.test"}));
    EXPECT_EQ(titles(*reply).front(), "Selected Account");
    // Four entries: "Selected Account" and as many more as there are addresses, against three
    // fixed ones in the sender's menu.
    EXPECT_EQ(titles(*reply).size(), 4u);
    EXPECT_TRUE(shows(*sender, "Selected Account"));
    EXPECT_TRUE(shows(*reply, "sales@vantor.test"));  // an alias's mail selects its entry

    ASSERT_TRUE(choose(*sender, "Ask"));
    // A fixed entry is stored as a keyword, an address as its own text, both in the same string
    // preference.
    EXPECT_EQ(prefs.get_value("pref_default_sender"), PreferenceValue(std::string("pref_ask")));
    ASSERT_TRUE(choose(*sender, "bob@vantor.test"));
    EXPECT_EQ(prefs.get_value("pref_default_sender"), PreferenceValue(std::string("bob@vantor.test")));

    const std::vector<std::pair<std::string, std::string>> boxes = {
        {"Auto Load Remote Images", "pref_auto_load_remote_images"},
        {"Show Icons", "pref_show_icons"},
        {"Always Reply All", "pref_always_reply_all"},
        {"Send and Archive", "pref_send_and_archive"}};
    for (const auto& [title, key] : boxes) {
        auto* box = check_box(window, title);
        ASSERT_TRUE(box) << title;
        // Works from whatever state the box starts in. For a box that is on, `before` is 1, the
        // store must already hold 1, and the click must bring it to 0. Checking the store first
        // shows that the pane was built from it.
        long long before = box->get_active() ? 1 : 0;
        EXPECT_EQ(prefs.get_value(key), PreferenceValue(before)) << key;
        ASSERT_TRUE(click_until(*box, [&] { return prefs.get_value(key) == PreferenceValue(1 - before); })) << key;
    }

    // Reset Icons asks the avatar manager; a failure is logged and told.
    test::LogCapture log;
    auto* advanced = dynamic_cast<CVTPrefAdvancedViewController*>(pane.get());
    ASSERT_TRUE(advanced && advanced->reset_button());
    // Once `resets` has its one entry, `answer` has been set too or is about to be within the same
    // call on the main loop, so it can be called below. The log capture was started before the
    // click, so it covers the whole reset.
    ASSERT_TRUE(click_until(*advanced->reset_button(), [&] { return resets.size() == 1; }));
    bar->switch_panel("general");  // the reset outlives the pane
    answer(CVTError::platform("APP", 5, "disk full"));
    EXPECT_EQ(log.count_starting_with("reset_icons "), 1);
}

// The controls of a pane as the user meets them: buttons, check boxes, pop-ups and the labels beside them.
void collect_controls(Gtk::Widget& widget, std::vector<Gtk::Widget*>& out) {
    // Gathers the outermost controls in tree order. Since it does not go into a control, a button
    // and the label inside it are never both listed, which would make them overlap in the test
    // below.
    if (!widget.get_mapped()) return;
    // In GTK 4 neither CheckButton nor MenuButton derives from Button, so each kind has to be
    // named.
    bool control = dynamic_cast<Gtk::Button*>(&widget) || dynamic_cast<Gtk::CheckButton*>(&widget) ||
                   dynamic_cast<Gtk::MenuButton*>(&widget);
    auto* label = dynamic_cast<Gtk::Label*>(&widget);
    if (control || (label && !label->get_text().empty())) {
        out.push_back(&widget);
        return;  // a control's own parts are measured with it
    }
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect_controls(*child, out);
}

// Every control of the Advanced pane gets at least the size it asks for, inside the pane, overlapping no other.
TEST_F(PreferenceWindow, AdvancedPaneGivesEveryControlItsRoom) {
    // The long address is also stored as the default sender, so that it is the text the pop-up has
    // to show and not just an entry in its menu.
    env.account("a.rather.long.address.for.the.pop.up@vantor.test", account_state::enabled, 0);
    prefs.set_value("pref_default_sender", std::string("a.rather.long.address.for.the.pop.up@vantor.test"));
    env.services->hooks<CVTMainWindowHooks>().make_preference_content = recorded_content;
    auto& window = open();
    auto* bar = toolbar_of(window);
    bar->switch_panel("advanced");
    ASSERT_TRUE(main_queue::spin_until([&] { return shows(window, "Default Sender:"); }, 10s));
    auto& pane = bar->pane()->view();
    // Bounds mean nothing until the pane has been laid out; a check box with a width shows that
    // this has happened.
    ASSERT_TRUE(main_queue::spin_until([&] { return check_box(window, "Send and Archive") && check_box(window, "Send and Archive")->get_width() > 0; }, 10s));
    std::vector<Gtk::Widget*> controls;
    collect_controls(pane, controls);
    // The checks below run over whatever was found, so with an empty list they would all pass.
    // This floor rules that out.
    ASSERT_GE(controls.size(), 10u);
    auto name = [](Gtk::Widget* w) {
        if (auto* label = dynamic_cast<Gtk::Label*>(w)) return std::string(label->get_text());
        if (auto* check = dynamic_cast<Gtk::CheckButton*>(w)) return std::string(check->get_label());
        if (auto* menu = dynamic_cast<Gtk::MenuButton*>(w)) return "pop-up " + std::string(menu->get_label());
        if (auto* button = dynamic_cast<Gtk::Button*>(w)) return std::string(button->get_label());
        return std::string(G_OBJECT_TYPE_NAME(w->gobj()));
    };
    std::vector<graphene_rect_t> rects;
    for (auto* control : controls) {
        graphene_rect_t r{};
        // All bounds are taken in the pane's coordinates, so they can be compared with its size
        // and with each other.
        ASSERT_TRUE(gtk_widget_compute_bounds(control->gobj(), pane.gobj(), &r)) << name(control);
        int min_w = 0, nat_w = 0, min_h = 0, nat_h = 0, b1 = 0, b2 = 0;
        control->measure(Gtk::Orientation::HORIZONTAL, -1, min_w, nat_w, b1, b2);
        // The height is asked for at the width the control really got, because wrapped text grows
        // taller as it gets narrower. The -1 in the call before means no such limit. The baselines
        // are not used.
        control->measure(Gtk::Orientation::VERTICAL, int(r.size.width), min_h, nat_h, b1, b2);
        // Labels and pop-ups may end in an ellipsis; every other control is as wide and high as it asks to be.
        bool shortens = dynamic_cast<Gtk::Label*>(control) || dynamic_cast<Gtk::MenuButton*>(control);
        EXPECT_GE(r.size.width, shortens ? min_w : nat_w) << name(control);
        EXPECT_GE(r.size.height, nat_h) << name(control);
        EXPECT_GE(r.origin.x, 0) << name(control);
        EXPECT_GE(r.origin.y, 0) << name(control);
        EXPECT_LE(r.origin.x + r.size.width, pane.get_width()) << name(control);
        EXPECT_LE(r.origin.y + r.size.height, pane.get_height()) << name(control);
        rects.push_back(r);
    }
    for (size_t i = 0; i < rects.size(); ++i) {
        // Starting at i + 1 takes each pair once and never compares a control with itself.
        for (size_t j = i + 1; j < rects.size(); ++j) {
            graphene_rect_t overlap{};
            // The shared area must exceed half a pixel both ways, so neighbours that touch or are
            // rounded into each other pass. With one control ending at x = 100 and the next
            // starting at 99.7, the overlap is 0.3 wide and does not count.
            bool meet = graphene_rect_intersection(&rects[i], &rects[j], &overlap) && overlap.size.width > 0.5 &&
                        overlap.size.height > 0.5;
            EXPECT_FALSE(meet) << name(controls[i]) << " overlaps " << name(controls[j]);
        }
    }
    EXPECT_LE(window.get_height(), 600);  // fits a small screen
}

// Every auxiliary window fits a 1024 x 600 screen whole: the smallest size of each (of every preference pane)
// leaves room for a title bar, and a size stored on a larger screen opens no larger than this screen.
TEST_F(PreferenceWindow, EveryWindowFitsASmallScreen) {
    const int fit_width = small_screen_width, fit_height = small_screen_height - window_title_allowance;
    // There are two limits: the smallest sizes are held against the fixed small screen, whatever
    // machine runs the test, and the opening sizes against the screen actually present.
    auto screen = usable_screen_area();
    ASSERT_TRUE(screen);
    const char* keys[] = {"preference_framex", "contact_framex", "action_framex"};
    // Stored before any of the windows is made, so each finds a frame of 3000 by 3000 when it
    // opens and has to cut it down.
    for (const char* key : keys) UserDefaults::standard().set(key, CVTWindowFrame::to_text({10, 10, 3000, 3000, true}));
    // An ASSERT in this lambda leaves only the lambda, so the remaining windows are still checked
    // after one fails to appear.
    auto fits = [&](Gtk::Window& window, const std::string& name) {
        ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped() && window.get_width() > 0; }, 20s)) << name;
        int min_width = 0, min_height = 0, natural = 0, baseline = 0;
        window.measure(Gtk::Orientation::HORIZONTAL, -1, min_width, natural, baseline, baseline);
        // Measured at the smallest width, where wrapped content is tallest, so this is the height
        // needed when the window is as narrow as it can get.
        window.measure(Gtk::Orientation::VERTICAL, min_width, min_height, natural, baseline, baseline);
        EXPECT_LE(min_width, fit_width) << name;
        EXPECT_LE(min_height, fit_height) << name;
        int width = 0, height = 0;
        window.get_default_size(width, height);
        EXPECT_LE(width, screen->get_width()) << name << " opened wider than the screen";
        EXPECT_LE(height, screen->get_height() - window_title_allowance) << name << " opened taller than the screen";
    };
    env.services->hooks<CVTMainWindowHooks>().make_preference_content = recorded_content;
    auto& preferences = open();
    auto* bar = toolbar_of(preferences);
    ASSERT_TRUE(bar);
    // The window's smallest size depends on the pane it shows, so every offered pane is switched
    // to and measured in turn.
    for (const auto& id : bar->identifiers()) {
        bar->switch_panel(id);
        fits(preferences, "preferences " + id);
    }
    windows->show_contacts();
    ASSERT_TRUE(windows->my_contact_controller);
    fits(windows->my_contact_controller->window(), "contacts");
    windows->show_actions();
    ASSERT_TRUE(windows->my_action_controller);
    fits(windows->my_action_controller->window(), "actions");
    // TearDown closes only the preferences window, so these two are closed here.
    windows->my_contact_controller->window().close();
    windows->my_action_controller->window().close();
    // The defaults are shared, so the oversized frames would otherwise be left for windows opened
    // by later tests.
    for (const char* key : keys) UserDefaults::standard().remove(key);
    // An alert a window raised meanwhile in this bare environment is no part of this, and must not stay.
    for (auto* shown : Gtk::Window::list_toplevels())
        if (auto* dialog = dynamic_cast<Gtk::Dialog*>(shown); dialog && dialog->get_visible()) dialog->response(Gtk::ResponseType::CANCEL);
}

}  // namespace
}  // namespace vantor
