// The labels pane against the test server, clicked and typed into for real: the list of an account's labels,
// create, rename, colour (from the well and from a row's right click), show and hide, refresh, delete (asked
// first, offered for user labels only), and the spinner over steps that follow each other closely.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <X11/keysym.h>

#include <atomic>
#include <thread>

#include "AlertButtons.h"
#include "MenuWidgets.h"
#include "Platform/Foundation/MainQueue.h"
#include "Preferences/CVTPrefOrganizeViewController.h"
#include "Preferences/CVTPreferenceToolBar.h"
#include "RealInput.h"
#include "RenderCapture.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"
#include "SyncTestEnvironment.h"

namespace vantor {

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

std::vector<std::string> label_lines(const std::vector<testpeer::LoggedRequest>& requests) {
    std::vector<std::string> lines;
    for (const auto& r : requests)
        if (r.path.find("/labels") != std::string::npos) lines.push_back(r.method + " " + r.path);
    return lines;
}


class OrganizePane : public ::testing::Test {
protected:
    void SetUp() override {
        gtk_init();
        Gtk::init_gtkmm_internals();
        mail = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "@vantor.test";
        auto& server = test::sync_peer();
        server.add_account(mail, "Organize");
        work = server.create_label(mail, "Work", testpeer::Color{"#ffffff", "#4a86e8"});
        account = env.signed_in(mail);
        auto list = make_op<CVTListFoldersConnOperation>();
        list->account_shadow = env.shadow(account);
        list->calculate_counters = false;
        env.run({list});
        ASSERT_FALSE(list->error());
        server.clear_requests();

        owned_window = std::make_unique<Gtk::Window>();
        window_ = owned_window.get();
        toolbar = std::make_unique<CVTPreferenceToolBar>(*window_);
        window_->set_default_size(560, 460);
        window_->present();
        toolbar->switch_panel("organize");
        pane = std::dynamic_pointer_cast<CVTPrefOrganizeViewController>(toolbar->pane());
        ASSERT_TRUE(pane);
        ASSERT_TRUE(main_queue::spin_until([&] { return pane->list()->get_mapped() && row_of(work); }, 20s));
    }
    void TearDown() override {
        toolbar.reset();
        if (window_) window_->close();
    }
    const CVTPrefOrganizeViewController::Row* row_of(const std::string& label_id) {
        for (size_t i = 0; i < pane->folders().size(); ++i)
            if (pane->folders()[i]->gmailLabelId() == label_id) return &pane->rows()[i];
        return nullptr;
    }
    std::vector<std::string> shown_names() {
        std::vector<std::string> names;
        for (const auto& folder : pane->folders()) names.push_back(CVTFolderUtility::folder_name(folder.get()));
        return names;
    }
    bool wait_idle() {
        return main_queue::spin_until([&] { return !pane->progress()->get_spinning(); }, 30s);
    }
    std::function<Gtk::Widget*()> row_widget(const std::string& label_id) {
        return [this, label_id]() -> Gtk::Widget* { return row_of(label_id) ? row_of(label_id)->row : nullptr; };
    }
    // Scrolls the widget's row into view, then clicks its middle for real. The list may be rebuilt meanwhile
    // (the store's list changed): the widget is looked up again after each wait.
    void click(const std::function<Gtk::Widget*()>& widget, unsigned button = GDK_BUTTON_PRIMARY) {
        scroll_to(widget);
        ASSERT_TRUE(main_queue::spin_until([&] { return widget() && widget()->get_width() > 0; }, 10s));
        test::click_middle(GTK_WIDGET(widget()->gobj()), button);
    }
    void scroll_to(const std::function<Gtk::Widget*()>& widget) {
        auto* first = widget();
        ASSERT_TRUE(first);
        if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(first) ? first : first->get_ancestor(GTK_TYPE_LIST_BOX_ROW)) {
            auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(pane->list()->get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
            graphene_point_t top{0, 0}, at{};
            if (scroll && gtk_widget_compute_point(GTK_WIDGET(row->gobj()), GTK_WIDGET(pane->list()->gobj()), &top, &at))
                scroll->get_vadjustment()->set_value(std::max(0.0, double(at.y) - 20));
            // The row is where the click goes once the scrolled list has been laid out and drawn again.
            test::wait_for_painted_frame(GTK_WIDGET(pane->list()->gobj()), 10s);
        }
    }
    void click(Gtk::Widget& widget) {
        click([&] { return &widget; });
    }

    test::SyncTestEnvironment env;
    std::string mail, work;
    os::ObjectID account;
    std::unique_ptr<Gtk::Window> owned_window;
    Gtk::Window* window_ = nullptr;
    std::unique_ptr<CVTPreferenceToolBar> toolbar;
    std::shared_ptr<CVTPrefOrganizeViewController> pane;
};

TEST_F(OrganizePane, ListsEveryLabelButTheInboxAndOffersDeletionForUserLabelsOnly) {
    auto names = shown_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Inbox"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Work"), 1);
    EXPECT_TRUE(row_of(CVTFolderUtility::all_mail_label_id()));
    EXPECT_TRUE(row_of(work)->name && row_of(work)->well);   // a user label: its name edits, its colour shows
    // Gmail types CHAT "system" though it has no folder type of its own: it is not the user's to change.
    for (const std::string& id : {std::string("SENT"), std::string("CHAT")}) {
        ASSERT_TRUE(row_of(id)) << id;
        EXPECT_FALSE(row_of(id)->name || row_of(id)->well) << id;
    }
    EXPECT_EQ(std::string(pane->choose_account_controller->pop_up_button().get_label()), mail);

    for (const std::string& id : {std::string("SENT"), std::string("CHAT"), CVTFolderUtility::all_mail_label_id()}) {
        click([&]() -> Gtk::Widget* { return row_of(id) ? row_of(id)->row : nullptr; });
        ASSERT_TRUE(main_queue::spin_until([&] { return pane->selected_folder() &&
                                                        pane->selected_folder()->gmailLabelId() == id; }, 10s));
        EXPECT_FALSE(pane->remove_button()->get_sensitive()) << id;
    }
    click([&]() -> Gtk::Widget* { return row_of(work) ? row_of(work)->row : nullptr; });
    ASSERT_TRUE(main_queue::spin_until([&] { return pane->remove_button()->get_sensitive(); }, 10s));

    // Deleting asks; Cancel sends nothing.
    click(*pane->remove_button());
    auto* cancel = test::alert_button("Cancel");
    ASSERT_TRUE(cancel);
    click(*cancel);
    main_queue::spin_until([] { return false; }, 300ms);
    EXPECT_TRUE(label_lines(test::sync_peer().requests()).empty());
    EXPECT_TRUE(row_of(work));

    click(*pane->remove_button());
    auto* remove = test::alert_button("Delete");
    ASSERT_TRUE(remove);
    click(*remove);
    ASSERT_TRUE(main_queue::spin_until([&] { return !row_of(work); }, 30s));
    EXPECT_EQ(label_lines(test::sync_peer().requests()),
              (std::vector<std::string>{"DELETE /gmail/v1/users/me/labels/" + work, "GET /gmail/v1/users/me/labels"}));
    EXPECT_FALSE(env.folders(account).count(work));
}

TEST_F(OrganizePane, CreateRenameColourAndVisibilityReachGmailOrTheStore) {
    // A new label takes the free name and comes up selected.
    click(*pane->add_button());
    ASSERT_TRUE(main_queue::spin_until([&] {
        auto selected = pane->selected_folder();
        return selected && selected->path() == "new label";
    }, 30s));
    EXPECT_EQ(json::parse(test::sync_peer().requests().front().body), (json{{"name", "new label"}}));
    ASSERT_TRUE(wait_idle());

    // Renaming by typing into the name and pressing Return.
    test::sync_peer().clear_requests();
    {
        auto* entry = dynamic_cast<Gtk::Widget*>(row_of(work)->name);
        // The list may still be settling on the new label's row: a click that lands before it does is lost, so
        // click again (at most three times) until the name takes the focus.
        auto focused = [&] { return entry->has_focus() || gtk_widget_get_focus_child(entry->gobj()) != nullptr; };
        for (int attempt = 0; attempt < 3 && !focused(); ++attempt) {
            click(*entry);
            main_queue::spin_until(focused, 3s);
        }
        ASSERT_TRUE(focused());
        test::RealInput keys(GTK_WIDGET(entry->gobj()));
        keys.key(XK_a, GDK_CONTROL_MASK);
        for (char c : std::string("projects")) keys.key(static_cast<unsigned long>(c));
        keys.key(XK_Return);
    }
    ASSERT_TRUE(main_queue::spin_until([&] { return env.folders(account)[work].path == "projects"; }, 30s));
    auto lines = label_lines(test::sync_peer().requests());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "PATCH /gmail/v1/users/me/labels/" + work);
    EXPECT_EQ(json::parse(test::sync_peer().requests().front().body), (json{{"id", work}, {"name", "projects"}}));
    ASSERT_TRUE(wait_idle());

    // The same name with blanks around it sends nothing.
    test::sync_peer().clear_requests();
    ASSERT_TRUE(row_of(work));
    row_of(work)->name->set_text("  projects ");
    dynamic_cast<Gtk::Entry*>(row_of(work)->name)->activate();
    main_queue::spin_until([] { return false; }, 300ms);
    EXPECT_TRUE(label_lines(test::sync_peer().requests()).empty());

    // A colour from the well's menu.
    click([&]() -> Gtk::Widget* { return row_of(work) ? row_of(work)->well : nullptr; });
    auto* popover = row_of(work)->well->get_popover();
    ASSERT_TRUE(main_queue::spin_until([&] { return popover && popover->get_mapped(); }, 10s));
    auto* red = test::still_menu_item(GTK_WIDGET(popover->gobj()), "Red", 10s);
    ASSERT_TRUE(red);
    test::click_middle(red);
    ASSERT_TRUE(main_queue::spin_until([&] { return env.folders(account)[work].bg_color == "#fb4c2f"; }, 30s));
    EXPECT_EQ(json::parse(test::sync_peer().requests().front().body),
              (json{{"id", work}, {"color", {{"textColor", "#ffffff"}, {"backgroundColor", "#fb4c2f"}}}}));
    ASSERT_TRUE(wait_idle());

    // Hiding changes the store only.
    test::sync_peer().clear_requests();
    const int visible = env.folders(account)[work].visible;
    EXPECT_EQ(row_of(work)->show->get_active(), visible == 1);
    // The colour menu must be gone first: a click while it closes goes to its grab, not to the check box.
    ASSERT_TRUE(main_queue::spin_until([&] { return !popover->get_mapped(); }, 10s));
    const bool shown = row_of(work)->show->get_active();
    for (int tries = 0; tries < 3 && row_of(work) && row_of(work)->show->get_active() == shown; ++tries) {
        click([&]() -> Gtk::Widget* { return row_of(work) ? row_of(work)->show : nullptr; });
        main_queue::spin_until([&] { return row_of(work) && row_of(work)->show->get_active() != shown; }, 3s);
    }
    ASSERT_TRUE(main_queue::spin_until([&] { return env.folders(account)[work].visible == 1 - visible; }, 10s));
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of(work) && row_of(work)->show->get_active() == (visible == 0); }, 10s));
    EXPECT_TRUE(label_lines(test::sync_peer().requests()).empty());

    // Refresh brings a label made elsewhere.
    auto later = test::sync_peer().create_label(mail, "Made elsewhere");
    click(*pane->refresh_button());
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of(later) != nullptr; }, 30s));
}

TEST_F(OrganizePane, ATickKeepsTheListWhereItIsAndANewLabelIsShownSelected) {
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) ids.push_back(test::sync_peer().create_label(mail, "Zeta " + std::to_string(100 + i)));
    click(*pane->refresh_button());
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of(ids.back()) != nullptr; }, 30s));
    ASSERT_TRUE(wait_idle());
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(pane->list()->get_ancestor(GTK_TYPE_SCROLLED_WINDOW));
    ASSERT_TRUE(scroll);
    auto adjustment = scroll->get_vadjustment();
    ASSERT_TRUE(main_queue::spin_until([&] { return adjustment->get_upper() > adjustment->get_page_size() + 300; }, 10s));
    auto frames = [&](int count) {
        int seen = 0;
        pane->list()->add_tick_callback([&seen, count](const Glib::RefPtr<Gdk::FrameClock>&) { return ++seen < count; });
        ASSERT_TRUE(main_queue::spin_until([&] { return seen >= count; }, 10s));
    };
    auto in_view = [&](Gtk::Widget& row) {
        graphene_point_t top{0, 0}, at{};
        if (!gtk_widget_compute_point(GTK_WIDGET(row.gobj()), GTK_WIDGET(pane->list()->gobj()), &top, &at)) return false;
        return at.y >= adjustment->get_value() - 1 &&
               at.y + row.get_height() <= adjustment->get_value() + adjustment->get_page_size() + 1;
    };

    // Scrolled to the end, the last label's tick changes the store and the list stays where it is.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    frames(3);
    const double scrolled = adjustment->get_value();
    ASSERT_GT(scrolled, 100);
    const auto last = *pane->folders().back()->gmailLabelId();
    const int visible = env.folders(account)[last].visible;
    test::click_middle(GTK_WIDGET(row_of(last)->show->gobj()));
    ASSERT_TRUE(main_queue::spin_until([&] { return env.folders(account)[last].visible == 1 - visible; }, 10s));
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of(last) && row_of(last)->show->get_active() == (visible == 0); }, 10s));
    frames(5);
    EXPECT_NEAR(adjustment->get_value(), scrolled, 1.0);
    EXPECT_TRUE(in_view(*row_of(last)->row)) << "the next click finds the same label under the pointer";

    // From the top, a new label comes up selected and scrolled into view.
    adjustment->set_value(0);
    frames(3);
    click(*pane->add_button());
    ASSERT_TRUE(main_queue::spin_until([&] {
        auto selected = pane->selected_folder();
        return selected && selected->path() == "new label";
    }, 30s));
    ASSERT_TRUE(wait_idle());
    frames(5);
    auto selected = pane->selected_folder();
    ASSERT_TRUE(selected && row_of(*selected->gmailLabelId()));
    EXPECT_TRUE(in_view(*row_of(*selected->gmailLabelId())->row));
}

TEST_F(OrganizePane, RightClickOnAUserLabelOffersThePaletteAndASystemLabelNothing) {
    auto swatch = [&]() -> GtkWidget* {
        auto* well = row_of(work) ? row_of(work)->well : nullptr;
        return well && well->get_child() ? GTK_WIDGET(well->get_child()->gobj()) : nullptr;
    };
    auto swatch_centre = [&]() -> uint32_t {
        if (!swatch()) return 0;
        // The list may be rebuilt while the frame is painted: only a swatch still shown afterwards counts.
        g_autoptr(GtkWidget) held = GTK_WIDGET(g_object_ref(swatch()));
        if (!test::wait_for_painted_frame(held, 5s) || swatch() != held) return 0;
        auto pixels = test::screen_pixels(held);
        return pixels.width > 0 ? pixels.at(pixels.width / 2, pixels.height / 2) : 0;
    };
    // Selecting a system label's row keeps the focus out of the user label's name, whose text menu a right click
    // on it would otherwise open.
    click(row_widget("SENT"));
    ASSERT_TRUE(main_queue::spin_until([&] { return pane->selected_folder() &&
                                                    pane->selected_folder()->gmailLabelId() == "SENT"; }, 10s));
    click(row_widget("SENT"), GDK_BUTTON_SECONDARY);
    main_queue::spin_until([] { return false; }, 500ms);
    EXPECT_FALSE(pane->row_menu().get_mapped());

    // The label's dot is drawn in its Gmail colour (white text on blue), not in its text colour or grey.
    scroll_to(row_widget(work));
    EXPECT_TRUE(main_queue::spin_until([&] { return swatch_centre() == 0xFF4A86E8u; }, 20s))
        << std::hex << swatch_centre();

    click(row_widget(work), GDK_BUTTON_SECONDARY);
    auto* menu = GTK_WIDGET(pane->row_menu().gobj());
    ASSERT_TRUE(main_queue::spin_until([&] { return gtk_widget_get_mapped(menu); }, 10s));
    // The well's ten colours, top to bottom in palette order.
    auto* green = test::still_menu_item(menu, "Green", 10s);
    ASSERT_TRUE(green);
    double above = -1;
    for (const char* name : {"Black", "Gray", "Red", "Orange", "Yellow", "Green", "Lime Green", "Blue", "Purple", "Pink"}) {
        auto* item = test::shown_menu_item(menu, name);
        ASSERT_TRUE(item) << name;
        graphene_point_t origin{0, 0}, at{};
        ASSERT_TRUE(gtk_widget_compute_point(item, menu, &origin, &at));
        EXPECT_GT(at.y, above) << name;
        above = at.y;
    }
    test::click_middle(green);
    // Gmail's pair for the colour: the label is shown in the background colour, its name in white.
    ASSERT_TRUE(main_queue::spin_until([&] { return env.folders(account)[work].bg_color == "#16a766"; }, 30s));
    EXPECT_EQ(env.folders(account)[work].color, "#ffffff");
    EXPECT_EQ(json::parse(test::sync_peer().requests().front().body),
              (json{{"id", work}, {"color", {{"textColor", "#ffffff"}, {"backgroundColor", "#16a766"}}}}));
    ASSERT_TRUE(main_queue::spin_until([&] { return !gtk_widget_get_mapped(menu); }, 10s));

    // The row's well shows the new colour on screen.
    EXPECT_TRUE(main_queue::spin_until([&] { return swatch_centre() == 0xFF16A766u; }, 20s))
        << std::hex << swatch_centre();
}

TEST_F(OrganizePane, TheSpinnerRunsUntilASecondAfterTheLastOfCloseStepsEnds) {
    // Each refresh waits behind a gate on the pane's queue; its answer is noted on the main loop after the pane's.
    using Clock = std::chrono::steady_clock;
    std::vector<std::shared_ptr<std::atomic<bool>>> gates;
    struct OpenAll {
        std::vector<std::shared_ptr<std::atomic<bool>>>& gates;
        ~OpenAll() {
            for (auto& gate : gates) *gate = true;
        }
    } open_all_on_exit{gates};
    auto held_refresh = [&] {
        auto gate = gates.emplace_back(std::make_shared<std::atomic<bool>>(false));
        pane->op_queue.add_block([gate] {
            while (!*gate) std::this_thread::sleep_for(5ms);
        });
        pane->act_refresh_folders();
        auto answered = std::make_shared<std::optional<Clock::time_point>>();
        auto step = std::dynamic_pointer_cast<CVTBaseOperation>(pane->op_queue.operations().back());
        EXPECT_TRUE(step && step->end_block);
        if (step) {
            step->end_block = [inner = step->end_block, answered](const CVTBaseOperation::Ptr& op) {
                inner(op);
                main_queue::async([answered] { *answered = Clock::now(); });
            };
        }
        return answered;
    };

    auto first = held_refresh();
    ASSERT_TRUE(main_queue::spin_until([&] { return pane->progress()->get_spinning(); }, 10s));
    *gates.back() = true;
    ASSERT_TRUE(main_queue::spin_until([&] { return first->has_value(); }, 30s));
    // The first step's stop is now due within a second; the second step starts before it and outlasts it.
    auto second = held_refresh();
    main_queue::spin_until([] { return false; }, 1500ms);
    EXPECT_TRUE(pane->progress()->get_spinning() && pane->progress()->get_visible());
    *gates.back() = true;
    ASSERT_TRUE(main_queue::spin_until([&] { return second->has_value(); }, 30s));
    ASSERT_TRUE(main_queue::spin_until([&] { return !pane->progress()->get_spinning(); }, 10s));
    EXPECT_GE(Clock::now() - **second, 900ms);
    EXPECT_FALSE(pane->progress()->get_visible());
}

}  // namespace
}  // namespace vantor
