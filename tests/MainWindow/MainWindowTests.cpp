// The main window over a real store: the sidebar's groups and folders, the message list of the selected
// folder as its rows draw it, a real click on a folder, the list following the store, and a saved picture of
// the window.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <algorithm>
#include <atomic>
#include <thread>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "DrawnLayers.h"
#include "LogCapture.h"
#include "MenuWidgets.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "MainWindow/Sidebar/CVTFolderViewController.h"
#include "MainWindow/Sidebar/LUMAccountFoldersWrapperController.h"
#include "MainWindow/Toolbar/CVTMainToolBar.h"
#include "People/CVTIconCellUtility.h"
#include "People/CVTIconManager.h"
#include "People/PeopleInstall.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Layers/Transaction.h"
#include "RealInput.h"
#include "RenderCapture.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTIcon.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Store/Threads/CVTSortThreadUtility.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

// What one message row draws.
struct RowText {
    std::string from, subject, snippet, date;
    bool unread = false, starred = false;
    friend bool operator==(const RowText&, const RowText&) = default;
};

std::ostream& operator<<(std::ostream& out, const RowText& r) {
    return out << "{" << r.from << " | " << r.subject << " | " << r.snippet << " | " << r.date << (r.unread ? " | unread" : "")
               << (r.starred ? " | starred" : "") << "}";
}

std::string text_of(const std::shared_ptr<LUMLabelView>& label) { return label->get_text().value_or(""); }

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::AccountsTestEnvironment env;
    os::ObjectID unified = env.account("All", account_state::enabled, -1, account_type::all);
    os::ObjectID ann = env.account("ann@vantor.test", account_state::enabled, 0);
    os::ObjectID bob = env.account("bob@vantor.test", account_state::enabled, 1);
    os::ObjectID off = env.account("off@vantor.test", account_state::disabled, 2);
    os::ObjectID ann_inbox = visible_folder(ann, folder_type::inbox, "INBOX", 1234);
    os::ObjectID ann_sent = visible_folder(ann, folder_type::sent, "SENT", 0);
    os::ObjectID ann_work = visible_folder(ann, folder_type::generic, "Work", 2);
    os::ObjectID ann_hidden = env.folder(ann, folder_type::generic, "Hidden");
    os::ObjectID bob_inbox = visible_folder(bob, folder_type::inbox, "INBOX", 1);
    os::ObjectID unified_inbox = visible_folder(unified, folder_type::inbox, "INBOX", 0);
    const std::chrono::system_clock::time_point start = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
    int minutes_ = 0;

    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<CVTMainViewController> main;

    void SetUp() override {
        CVTColorManager::shared().set_light_colors();
        select(std::nullopt);
    }
    void TearDown() override {
        if (window) window->unset_child();
        main.reset();
        window.reset();
        select(std::nullopt);
    }

    os::ObjectID visible_folder(const os::ObjectID& account, folder_type type, const std::string& path, int total) {
        auto id = env.folder(account, type, path);
        env.write([&](os::Transaction& t) {
            auto f = t.edit<CVTFolder>(id);
            f->set_folder_visible(1);
            f->set_gmailThreadsTotal(total);
            return true;
        });
        return id;
    }

    // A thread of one message in the folder, a minute newer than the one before; its sort row's identity.
    os::ObjectID add_thread(const os::ObjectID& folder, const std::string& subject, bool unread = false, bool starred = false) {
        int minute = ++minutes_;
        return env.write([&](os::Transaction& t) {
            auto f = t.fetch_existing<CVTFolder>(folder);
            auto thread = t.create<CVTThread>();
            thread->set_account(f->account());
            auto from = t.create<CVTAddress>();
            from->set_mail("sender" + std::to_string(minute) + "@vantor.test");
            from->set_fullName("Sender " + std::to_string(minute));
            auto m = t.create<CVTMessage>();
            m->set_account(f->account());
            m->set_thread(thread);
            m->set_from(from);
            m->set_subject(subject);
            m->set_snippet("About " + subject);
            m->set_date(start + std::chrono::minutes(minute));
            m->set_unread(unread ? 1 : 0);
            m->set_starred(starred ? 1 : 0);
            m->add_to_folders(f);
            auto sort = t.create<CVTThreadSort>();
            sort->set_folder(f);
            sort->set_thread(thread);
            sort->set_message(m);
            sort->set_date(start + std::chrono::minutes(minute));
            return sort->object_id();
        });
    }

    void select(std::optional<os::ObjectID> folder) {
        auto manager = CVTAccountManager::shared();
        manager->my_selected_threads.clear();
        manager->my_selected_folder = folder ? env.main_record<CVTFolder>(*folder) : nullptr;
        manager->my_selected_account = manager->my_selected_folder ? manager->my_selected_folder->account() : nullptr;
    }

    // The window with the panes; `dress` adds what the application adds around them (a header bar). The window is
    // shown and sized first, or (as a launch does it) the panes are filled before the window has its size.
    void open(const std::function<void(Gtk::Window&)>& dress = {}, bool sized_first = true) {
        main = std::make_unique<CVTMainViewController>();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 700);
        if (dress) dress(*window);
        window->set_child(main->view());
        if (!sized_first) main->post_load_interface();
        window->present();
        ASSERT_TRUE(main_queue::spin_until([&] { return list().hosting_view()->get_height() > 500; }, 60s));
        if (sized_first) main->post_load_interface();
        ASSERT_TRUE(settled());
    }
    bool settled() {
        return main_queue::spin_until([&] { return !table().is_animating_batches(); }, 60s);
    }

    CVTMessageViewController& list() { return *main->message_view_controller; }
    CVTFolderViewController& sidebar() { return *main->folder_view_controller; }
    LUMTableView& table() { return *list().get_table_view(); }

    RowText shown(int row) {
        auto view = table().view_for_row(row);
        auto* cell = view ? dynamic_cast<LUMMessageTableCellView*>(view->cell_view.get()) : nullptr;
        if (!cell) return {"<no cell>", "", "", "", false, false};
        return {text_of(cell->from_label), text_of(cell->subject_label), text_of(cell->detail_label),
                text_of(cell->date_label), cell->unread_view->status == button_status::on,
                cell->starred_view->status == button_status::on};
    }
    // What the list draws, read from its drawn layers: per row band (from the top of the list), the texts of the
    // labels with the name, and the bands where a layer with the name draws a fill.
    std::map<int, std::vector<std::string>> drawn_texts(const std::string& label) {
        std::map<int, std::vector<std::string>> bands;
        for (auto& drawn : test::drawn_layers(table(), table().bounds())) {
            auto* parent = drawn.layer->superlayer();
            if (!drawn.text.empty() && parent && parent->name() == label) bands[band_of(drawn.rect)].push_back(drawn.text);
        }
        return bands;
    }
    std::set<int> drawn_fills(const std::string& name) {
        std::set<int> bands;
        for (auto& drawn : test::drawn_layers(table(), table().bounds())) {
            auto* layer = drawn.layer;
            bool named = layer->name() == name || (layer->superlayer() && layer->superlayer()->name() == name);
            if (named && layer->background_color() && layer->background_color()->alpha > 0) bands.insert(band_of(drawn.rect));
        }
        return bands;
    }
    int band_of(const layers::Rect& rect) {
        return int(std::floor((rect.mid_y() + table().scroll_view->scroll_offset().y) / table().row_height));
    }
    // The subjects drawn, row by row from the first; a row drawing two shows both ("A + B"), a row drawing none "".
    std::vector<std::string> shown_subjects() {
        auto bands = drawn_texts("subject_label");
        std::vector<std::string> out(bands.empty() ? 0 : size_t(bands.rbegin()->first + 1));
        for (auto& [band, texts] : bands) {
            if (band < 0) continue;
            for (auto& text : texts) out[size_t(band)] += (out[size_t(band)].empty() ? "" : " + ") + text;
        }
        return out;
    }

    // A real press and release of a mouse button on a folder row of a group.
    void press_folder(std::size_t index, int row, unsigned button) {
        auto view = group(index).table_view->view_for_row(row);
        ASSERT_TRUE(view);
        auto point = view->convert_point_to({60, 12}, sidebar().my_host_layer.get());
        test::RealInput input(GTK_WIDGET(sidebar().hosting_view()->gobj()));
        ASSERT_TRUE(input.available());
        input.move(point.x, point.y);
        input.button(button, true);
        input.button(button, false);
    }
    // How many pixels of the sidebar on screen differ from a redraw of it from scratch (-1: nothing drawn). A host
    // that missed its frames shows an older state of its layers, such as one folder where all of them fit.
    int sidebar_pixels_behind() {
        main_queue::spin_until([&] { return !layers::Layer::any_animations(*sidebar().my_host_layer); }, 60s);
        auto* widget = GTK_WIDGET(sidebar().hosting_view()->gobj());
        if (!test::wait_for_painted_frame(widget, 60s)) return -1;
        auto shown = test::screen_pixels(widget);
        test::drop_render_caches(*sidebar().my_host_layer);
        gtk_widget_queue_draw(widget);
        gtk_widget_queue_draw(gtk_widget_get_parent(widget));  // GTK redraws a widget it lost track of through its parent
        if (!test::wait_for_painted_frame(widget, 60s)) return -1;
        auto fresh = test::screen_pixels(widget);
        if (shown.data.empty() || shown.data.size() != fresh.data.size()) return -1;
        int behind = 0;
        for (std::size_t i = 0; i < shown.data.size(); ++i) behind += shown.data[i] != fresh.data[i];
        return behind;
    }
    LUMAccountFoldersWrapperController& group(std::size_t index) {
        return static_cast<LUMAccountFoldersWrapperController&>(*sidebar().accordion_view->element_wrappers.at(index)->element);
    }
    // The names and counters the group's folder rows draw.
    std::vector<std::string> folder_rows(std::size_t index) {
        std::vector<std::string> out;
        auto& folders = *group(index).table_view;
        for (int row = 0; row < folders.number_of_rows; ++row) {
            auto* view = dynamic_cast<LUMFolderTableCellView*>(folders.view_for_row(row).get());
            out.push_back(view ? text_of(view->folder_label) + " " + text_of(view->folder_counter) : "<no row>");
        }
        return out;
    }
};

TEST_F(MainWindow, TheSidebarListsTheGroupsAndAFolderClickListsThatFoldersThreads) {
    add_thread(ann_inbox, "Oldest", false, true);
    add_thread(ann_inbox, "Middle", true);
    add_thread(bob_inbox, "Bob's");
    add_thread(ann_sent, "Sent one");
    add_thread(ann_inbox, "Newest");
    select(ann_inbox);
    open();

    // The unified account first, then the enabled accounts in their order; the selected account's group is open.
    auto& wrappers = sidebar().accordion_view->element_wrappers;
    ASSERT_EQ(wrappers.size(), 3u);
    EXPECT_EQ(text_of(group(0).header().get_account_label()), "All Accounts");
    EXPECT_EQ(text_of(group(1).header().get_account_label()), "ann@vantor.test");
    EXPECT_EQ(text_of(group(2).header().get_account_label()), "bob@vantor.test");
    EXPECT_EQ(sidebar().accordion_view->expanded_index, 1);
    EXPECT_EQ(folder_rows(1), (std::vector<std::string>{"Inbox 1234", "Sent ", "Work 2"}));
    EXPECT_EQ(group(1).table_view->selected_rows, std::set<int>{0});

    // The inbox's threads, newest first, and the first selected as the thread the reader follows.
    EXPECT_EQ(shown_subjects(), (std::vector<std::string>{"Newest", "Middle", "Oldest"}));
    EXPECT_EQ(shown(1), (RowText{"Sender 2", "Middle", "About Middle", shown(1).date, true, false}));
    EXPECT_EQ(shown(2), (RowText{"Sender 1", "Oldest", "About Oldest", shown(2).date, false, true}));
    EXPECT_FALSE(shown(0).date.empty());
    auto manager = CVTAccountManager::shared();
    ASSERT_EQ(manager->my_selected_threads.size(), 1u);
    EXPECT_EQ(*manager->my_selected_threads.front()->messages().front()->subject(), "Newest");

    // The window as the user sees it, kept in the test's build folder.
    test::Pixels pixels;
    // Once the groups have moved into place and the window has drawn a frame.
    main_queue::spin_until([&] { return !layers::Layer::any_animations(*sidebar().my_host_layer); }, 60s);
    main_queue::spin_until([&] { return !(pixels = test::snapshot_window(window->gobj())).data.empty(); }, 60s);
    EXPECT_GT(pixels.count_differing_from_corner(), 1000) << pixels.width << "x" << pixels.height;
    EXPECT_TRUE(test::write_png(pixels, (std::filesystem::current_path() / "main_window.png").string()));

    // A real click on "Sent" selects it and lists its thread.
    auto& folders = *group(1).table_view;
    press_folder(1, 1, 1);
    ASSERT_TRUE(main_queue::spin_until([&] { return shown_subjects() == std::vector<std::string>{"Sent one"}; }, 60s))
        << testing::PrintToString(shown_subjects());
    EXPECT_EQ(manager->my_selected_folder->object_id(), ann_sent);
    EXPECT_EQ(folders.selected_rows, std::set<int>{1});

    // Selecting Bob's inbox opens his group, selects his row and deselects Ann's.
    manager->select_folder(env.main_record<CVTFolder>(bob_inbox), false);
    ASSERT_TRUE(main_queue::spin_until([&] { return shown_subjects() == std::vector<std::string>{"Bob's"}; }, 60s));
    EXPECT_EQ(sidebar().accordion_view->expanded_index, 2);
    EXPECT_EQ(group(2).table_view->selected_rows, std::set<int>{0});
    EXPECT_TRUE(group(1).table_view->selected_rows.empty());

    // The unified inbox lists the inboxes of the enabled accounts, each sender "to" its account.
    manager->select_folder(env.main_record<CVTFolder>(unified_inbox), false);
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 4; }, 60s));
    EXPECT_EQ(shown_subjects(), (std::vector<std::string>{"Newest", "Bob's", "Middle", "Oldest"}));
    EXPECT_EQ(shown(1).from, "Sender 3 to bob@vantor.test");

}

// A refresh that changes a count of the open group's folders redraws that row in place; the group keeps its rows.
TEST_F(MainWindow, ACountChangedInAnOpenGroupIsShownInItsRow) {
    select(ann_inbox);
    open();
    ASSERT_EQ(folder_rows(1), (std::vector<std::string>{"Inbox 1234", "Sent ", "Work 2"}));
    env.write([&](os::Transaction& t) {
        t.edit<CVTFolder>(ann_work)->set_gmailThreadsTotal(7);
        return true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return folder_rows(1)[2] == "Work 7"; }, 60s))
        << testing::PrintToString(folder_rows(1));
    EXPECT_EQ(folder_rows(1), (std::vector<std::string>{"Inbox 1234", "Sent ", "Work 7"}));
}

// A label's icon in the sidebar takes Gmail's colour of the label: its background colour, whatever its text colour.
TEST_F(MainWindow, ALabelsSidebarIconIsDrawnInItsGmailColour) {
    env.write([&](os::Transaction& t) {
        auto f = t.edit<CVTFolder>(ann_work);
        f->set_folder_color("#ffffff");
        f->set_folder_bg_color("#16a766");
        return true;
    });
    select(ann_inbox);
    open();
    auto* widget = GTK_WIDGET(sidebar().hosting_view()->gobj());
    auto green_pixels = [&] {
        auto& folders = *group(1).table_view;
        for (int row = 0; row < folders.number_of_rows; ++row) {
            auto* view = dynamic_cast<LUMFolderTableCellView*>(folders.view_for_row(row).get());
            if (!view || text_of(view->folder_label) != "Work") continue;
            auto size = view->img_view->frame().size;
            auto top = view->img_view->convert_point_to({0, 0}, sidebar().my_host_layer.get());
            if (!test::wait_for_painted_frame(widget, 10s)) return -1;
            auto shown = test::screen_pixels(widget);
            int green = 0;
            for (int y = int(top.y); y < int(top.y + size.height) && y < shown.height; ++y) {
                for (int x = int(top.x); x < int(top.x + size.width) && x < shown.width; ++x) {
                    auto p = shown.at(std::max(x, 0), std::max(y, 0));
                    auto near = [](uint32_t a, uint32_t b) { return std::abs(int(a & 0xff) - int(b)) < 12; };
                    green += near(p >> 16, 0x16) && near(p >> 8, 0xa7) && near(p, 0x66);
                }
            }
            return green;
        }
        return -2;
    };
    EXPECT_TRUE(main_queue::spin_until([&] { return green_pixels() >= 10; }, 30s)) << green_pixels();
}

// Accounts without a picture of their own show their initials in the sidebar, each its own.
TEST_F(MainWindow, EachAccountWithoutAPictureShowsItsInitials) {
    people::install(*env.services);
    env.services->hooks<CVTMainWindowHooks>().account_initials = CVTIconCellUtility::initials_png;
    select(ann_inbox);
    open();
    auto* widget = GTK_WIDGET(sidebar().hosting_view()->gobj());
    // A point of the account's picture inside its disc, above the letter; none while the picture is hidden.
    auto disc = [&](std::size_t index, const test::Pixels& shown) -> std::optional<uint32_t> {
        auto& image = group(index).header().get_account_image_view();
        if (image->hidden() || !image->contents()) return std::nullopt;
        auto at = image->convert_point_to({12, 3}, sidebar().my_host_layer.get());
        if (at.x < 0 || at.y < 0 || at.x >= shown.width || at.y >= shown.height) return std::nullopt;
        return shown.at(int(at.x), int(at.y));
    };
    std::optional<uint32_t> ann_disc, bob_disc;
    EXPECT_TRUE(main_queue::spin_until([&] {
        if (!test::wait_for_painted_frame(widget, 10s)) return false;
        auto shown = test::screen_pixels(widget);
        ann_disc = disc(1, shown);
        bob_disc = disc(2, shown);
        auto coloured = [](std::optional<uint32_t> p) {
            return p && std::max({(*p >> 16) & 0xff, (*p >> 8) & 0xff, *p & 0xff}) - std::min({(*p >> 16) & 0xff, (*p >> 8) & 0xff, *p & 0xff}) > 40;
        };
        return coloured(ann_disc) && coloured(bob_disc) && ann_disc != bob_disc;
    }, 30s)) << std::hex << ann_disc.value_or(0) << " " << bob_disc.value_or(0);
}

TEST_F(MainWindow, TheListFollowsTheStoreAndShowsNothingWithoutASelection) {
    auto first = add_thread(ann_inbox, "First", true);
    add_thread(ann_inbox, "Second");
    open();
    // Nothing selected: no rows, whatever the store holds.
    EXPECT_EQ(table().number_of_rows, 0);
    EXPECT_EQ(list().get_message_sfondo_view()->opacity(), 1.0);

    CVTAccountManager::shared()->select_folder(env.main_record<CVTFolder>(ann_inbox), false);
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 2; }, 60s));
    EXPECT_EQ(list().get_message_sfondo_view()->opacity(), 0.0);

    // A new thread arrives on top; a read mark reaches its row; a thread taken out of the folder leaves.
    add_thread(ann_inbox, "Third");
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 3 && !table().is_animating_batches(); }, 60s));
    EXPECT_EQ(shown_subjects(), (std::vector<std::string>{"Third", "Second", "First"}));
    EXPECT_TRUE(shown(2).unread);
    EXPECT_EQ(drawn_fills("unread_view"), std::set<int>{2});
    env.write([&](os::Transaction& t) {
        auto sort = t.fetch_existing<CVTThreadSort>(first);
        t.edit<CVTMessage>(sort->message())->set_unread(0);
        // As every writer of a thread does, so that its rows are read again.
        CVTSortThreadUtility::touch_trigger_date(*sort->thread());
        return true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return !shown(2).unread; }, 60s));
    EXPECT_EQ(drawn_fills("unread_view"), std::set<int>{});
    // A message with attachments shows the clip 5 points after its subject.
    auto* second = dynamic_cast<LUMMessageTableCellView*>(table().view_for_row(1)->cell_view.get());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->attachment_view->hidden());
    env.write([&](os::Transaction& t) {
        for (auto& sort : t.fetch_all<CVTThreadSort>(os::fetch_of<CVTThreadSort>())) {
            if (sort->message()->subject() != "Second") continue;
            t.edit<CVTMessage>(sort->message())->set_attachmentExternalCount(2);
            CVTSortThreadUtility::touch_trigger_date(*sort->thread());
        }
        return true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return !second->attachment_view->hidden(); }, 60s));
    auto subject = second->subject_label->frame();
    EXPECT_EQ(second->attachment_view->frame().origin.x, subject.origin.x + subject.size.width + 5);
    env.write([&](os::Transaction& t) {
        t.edit<CVTThreadSort>(first)->set_action_removed(1);
        return true;
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 2 && !table().is_animating_batches(); }, 60s));
    EXPECT_EQ(shown_subjects(), (std::vector<std::string>{"Third", "Second"}));

    // The sidebar's folders follow the store too: a hidden label that becomes visible gets its row.
    EXPECT_EQ(folder_rows(1), (std::vector<std::string>{"Inbox 1234", "Sent ", "Work 2"}));
    env.write([&](os::Transaction& t) {
        t.edit<CVTFolder>(ann_hidden)->set_folder_visible(1);
        return true;
    });
    // Labels after the system folders, by path.
    EXPECT_TRUE(main_queue::spin_until([&] { return folder_rows(1).size() == 4; }, 60s));
    EXPECT_EQ(folder_rows(1), (std::vector<std::string>{"Inbox 1234", "Sent ", "Hidden ", "Work 2"}));

    // The first thread reaching an empty folder (as a first sync brings it) is selected and drawn so.
    auto manager = CVTAccountManager::shared();
    manager->select_folder(env.main_record<CVTFolder>(ann_work), false);
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 0; }, 60s));
    auto first_work = add_thread(ann_work, "First work");
    // Once the row has moved in.
    EXPECT_TRUE(main_queue::spin_until([&] { return table().selected_rows == std::set<int>{0}; }, 60s));
    auto* cell = dynamic_cast<LUMMessageTableCellView*>(table().view_for_row(0)->cell_view.get());
    ASSERT_TRUE(cell);
    EXPECT_GT(cell->selection_view->background_color().value_or(layers::Color::clear()).alpha, 0.0);
    ASSERT_EQ(manager->my_selected_threads.size(), 1u);
    EXPECT_EQ(manager->my_selected_threads.front()->messages().front()->subject(), "First work");

    // Its leaving empties the folder: nothing stays selected for the reader to show.
    env.write([&](os::Transaction& t) {
        t.edit<CVTThreadSort>(first_work)->set_action_removed(1);
        return true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 0 && !table().is_animating_batches(); }, 60s));
    EXPECT_TRUE(manager->my_selected_threads.empty());
}

TEST_F(MainWindow, TheListHasTheKeysWhenTheWindowOpensAndGetsThemBackWhenTheFocusGoesNowhere) {
    add_thread(ann_inbox, "one");
    select(ann_inbox);
    open();
    Gtk::Widget* host = list().hosting_view();
    EXPECT_TRUE(main_queue::spin_until([&] { return window->get_focus() == host; }, 60s));
    // A pane rebuilt under the focus leaves it nowhere: the list takes it back.
    window->unset_focus();
    EXPECT_TRUE(main_queue::spin_until([&] { return window->get_focus() == host; }, 60s));
}

TEST_F(MainWindow, RowsMakeRoomForAnAvatarOnlyWhileIconsAreShown) {
    add_thread(ann_inbox, "First");
    add_thread(ann_inbox, "Second");
    // The avatar source asked without fetching; its "not available" is final.
    int asked = 0;
    env.services->hooks<CVTMainWindowHooks>().load_message_icon = [&](const std::shared_ptr<CVTMessage>&, bool, bool fetch,
                                                                   auto done) {
        EXPECT_FALSE(fetch);
        ++asked;
        main_queue::async([done] { done({}, true); });
    };
    CVTPreferenceData::shared().set_value("pref_show_icons", 1LL);
    select(ann_inbox);
    open();
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 2; }, 60s));
    auto cell = [&](int row) { return dynamic_cast<LUMMessageTableCellView*>(table().view_for_row(row)->cell_view.get()); };
    ASSERT_TRUE(cell(0) && cell(1));
    ASSERT_TRUE(main_queue::spin_until([&] { return cell(0)->icon_fetched && cell(1)->icon_fetched; }, 60s));
    EXPECT_GE(asked, 2);
    EXPECT_FALSE(cell(0)->img_view->hidden());
    EXPECT_EQ(cell(0)->from_label->frame().origin.x, 67);
    EXPECT_EQ(cell(0)->subject_label->frame().origin.x, 67);

    // Icons turned off: the list reloads and its rows start at 27 without an avatar.
    CVTPreferenceData::shared().set_value("pref_show_icons", 0LL);
    const int asked_before = asked;
    std::thread([] { NotificationCenter::default_center().post("pref_show_icons"); }).join();
    ASSERT_TRUE(main_queue::spin_until([&] { return cell(0)->img_view->hidden(); }, 60s));
    EXPECT_EQ(cell(0)->from_label->frame().origin.x, 27);
    EXPECT_EQ(cell(0)->subject_label->frame().origin.x, 27);
    EXPECT_EQ(asked, asked_before);
    env.services->hooks<CVTMainWindowHooks>().load_message_icon = nullptr;
}

// A source of the test's own whose download lands when the test lets it: a green square.
struct GatedDownload : CVTIconSourceOperation {
    std::optional<std::string> mail;
    std::shared_ptr<std::atomic<bool>> land;
    void execute() override {
        for (int i = 0; i < 6000 && !land->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        GdkPixbuf* green = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
        gdk_pixbuf_fill(green, 0x10c020ff);
        CVTIconFetch answer;
        answer.mail = mail;
        answer.icon_type = icon_module_type::icon_gravatar;
        answer.image = std::make_shared<const AvatarImage>(green);
        answer.valid = true;
        finish_result(std::move(answer));
    }
};

// A row shows what the avatar manager shows for its sender, as the reader does: the manager's initials picture
// (its letter on its colour), then the picture a fetch stores, then after Reset Icons the initials again.
TEST_F(MainWindow, ARowShowsTheManagersInitialsThenThePictureAndAResetRedrawsIt) {
    add_thread(ann_inbox, "First");
    people::install(*env.services);
    auto& icons = CVTIconManager::shared();
    icons.set_icon_path((env.home.path() / "Icons").string());
    icons.create_icon_folders();
    icons.active = true;
    auto land = std::make_shared<std::atomic<bool>>(false);
    icons.set_sources({[land](const CVTIconShadow& shadow) {
        auto op = make_op<GatedDownload>();
        op->mail = shadow.mail;
        op->land = land;
        return op;
    }});
    env.services->hooks<CVTMainWindowHooks>().load_message_icon = CVTIconCellUtility::load_message_icon;
    CVTPreferenceData::shared().set_value("pref_show_icons", 1LL);
    select(ann_inbox);
    open();
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 1; }, 60s));
    auto cell = [&] { return dynamic_cast<LUMMessageTableCellView*>(table().view_for_row(0)->cell_view.get()); };
    ASSERT_TRUE(cell() && cell()->message);
    // What the reader is given for the sender: the manager's initials picture, from its file.
    std::optional<std::optional<std::filesystem::path>> file;
    CVTIconCellUtility::load_sender_picture(cell()->message, false, [&](auto picture) { file = picture; });
    ASSERT_TRUE(main_queue::spin_until([&] { return file.has_value(); }, 60s));
    ASSERT_TRUE(*file);
    auto initials = load_image_file(**file);
    ASSERT_TRUE(initials);
    GdkPixbuf* green = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64);
    gdk_pixbuf_fill(green, 0x10c020ff);
    auto picture = std::make_shared<const AvatarImage>(green);

    // How far the row's avatar on screen is from a picture: the mean difference of a channel inside its disc,
    // away from the rim; 255 while the row shows no avatar. The selected row's tint moves it by about 14.
    auto* widget = GTK_WIDGET(list().hosting_view()->gobj());
    test::Pixels last;
    auto distance_to = [&](const AvatarImage& expected) -> double {
        auto row = cell();
        if (!row || row->img_view->hidden() || !test::wait_for_painted_frame(widget, 10s)) return 255;
        last = test::screen_pixels(widget);
        auto side = row->img_view->frame().size;
        auto top = row->img_view->convert_point_to({0, 0}, list().my_host_layer.get());
        auto scaled = redrawn(expected, int(side.width), int(side.height));
        const guchar* own = gdk_pixbuf_read_pixels(scaled->pixbuf());
        const int stride = gdk_pixbuf_get_rowstride(scaled->pixbuf()), channels = gdk_pixbuf_get_n_channels(scaled->pixbuf());
        double sum = 0;
        int count = 0;
        for (int y = 0; y < int(side.height); ++y) {
            for (int x = 0; x < int(side.width); ++x) {
                if (std::hypot(x + 0.5 - side.width / 2, y + 0.5 - side.height / 2) > side.width / 2 - 4) continue;
                const int sx = int(top.x) + x, sy = int(top.y) + y;
                if (sx < 0 || sy < 0 || sx >= last.width || sy >= last.height) return 255;
                const std::uint32_t p = last.at(sx, sy);
                const guchar* q = own + y * stride + x * channels;
                sum += std::abs(int((p >> 16) & 0xff) - q[0]) + std::abs(int((p >> 8) & 0xff) - q[1]) +
                       std::abs(int(p & 0xff) - q[2]);
                count += 3;
            }
        }
        return count ? sum / count : 255;
    };
    auto shows = [&](const AvatarImage& expected, const char* what) {
        const bool close = main_queue::spin_until([&] { return distance_to(expected) < 24; }, 60s);
        if (!close) test::write_png(last, std::string("/tmp/avatars-") + what + ".png");
        return close;
    };
    // Before the download: the manager's initials picture, not the green picture.
    EXPECT_TRUE(shows(*initials, "initials")) << distance_to(*initials) << ", list in /tmp/avatars-initials.png";
    EXPECT_GT(distance_to(*picture), 48);
    // The row's lookup made the sender's record, which a fetch works on.
    ASSERT_TRUE(main_queue::spin_until([&] {
        return bool(env.store->main_context().fetch_one<CVTIcon>(
            os::fetch_of<CVTIcon>().where(CVTIcon::k_mail == std::string("sender1@vantor.test"))));
    }, 60s));

    // The fetch (the roller's, or this one) lands: the row draws the picture in place of the initials.
    icons.fetch_icon("sender1@vantor.test");
    land->store(true);
    EXPECT_TRUE(shows(*picture, "picture")) << distance_to(*picture) << ", list in /tmp/avatars-picture.png";
    EXPECT_TRUE(std::filesystem::exists(env.home.path() / "Icons" / "Gravatar" / "sender1@vantor.test.png"));

    // Reset Icons takes the pictures away: the row on screen draws the initials again, and their file is back.
    icons.wait_until_idle();
    icons.set_sources({});
    std::atomic<bool> reset{false};
    icons.reset_icons([&](std::optional<CVTError>) { reset = true; });
    ASSERT_TRUE(main_queue::spin_until([&] { return reset.load(); }, 60s));
    EXPECT_TRUE(shows(*initials, "reset")) << distance_to(*initials) << ", list in /tmp/avatars-reset.png";
    EXPECT_TRUE(main_queue::spin_until([&] { return std::filesystem::exists(**file); }, 60s));
    env.services->hooks<CVTMainWindowHooks>().load_message_icon = nullptr;
    icons.wait_until_idle();
}

TEST_F(MainWindow, AFoldersMenuResyncsItThroughTheRefreshCycle) {
    select(ann_inbox);
    open();
    auto& cycle = CVTAppCycleManager::shared();
    auto saved = cycle.make_refresh_operation;
    std::vector<CVTMultipleRefreshInfo> refreshes;
    cycle.make_refresh_operation = [&](const CVTMultipleRefreshInfo& request) {
        refreshes.push_back(request);
        auto op = make_op<CVTAppCycleManager::RefreshOperation>();
        op->execute_block = [](const CVTBaseOperation::Ptr& self) {
            self->finish(std::nullopt, CVTError(data_error::missing_data));
        };
        return op;
    };
    test::LogCapture log;

    // A real right click on Ann's "Work" label and a real click on the menu's only item.
    main_queue::spin_until([&] { return !layers::Layer::any_animations(*sidebar().my_host_layer); }, 60s);
    press_folder(1, 2, 3);
    auto* item = test::still_menu_item(GTK_WIDGET(window->gobj()), "Resync Folder", 60s);
    ASSERT_TRUE(item);
    test::click_middle(item);

    // One resync of that folder, neither loading more nor searching; its failure is logged.
    ASSERT_TRUE(main_queue::spin_until([&] { return log.count_starting_with("resync_folder ") == 1; }, 60s));
    ASSERT_EQ(refreshes.size(), 1u);
    ASSERT_TRUE(refreshes[0].folder);
    EXPECT_EQ(refreshes[0].folder->folder, ann_work);
    EXPECT_TRUE(refreshes[0].resync);
    EXPECT_FALSE(refreshes[0].load_more || refreshes[0].folder_type || refreshes[0].search_info);
    // The folder menu's click selects nothing.
    EXPECT_EQ(CVTAccountManager::shared()->my_selected_folder->object_id(), ann_inbox);
    cycle.make_refresh_operation = saved;

    // The unified account's folders are no Gmail folders: their menu has no items.
    auto& unified_group = group(0);
    InputEvent press;
    auto menu = unified_group.menu_for_row(*unified_group.table_view, 0, LUMEvent{nullptr, press});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->get_n_items(), 0);
}

// With the application's widest header bar the window fits a 1024 x 700 screen: at 1024 wide it is no wider, and
// its header's buttons, search field and title and the three panes are all drawn inside it.
TEST_F(MainWindow, AtItsNarrowestTheWindowFitsASmallScreen) {
    add_thread(ann_inbox, "Only");
    select(ann_inbox);
    Gtk::HeaderBar* header = nullptr;
    std::unique_ptr<CVTMainToolBar> toolbar;
    open([&](Gtk::Window& w) {
        w.set_title("Mail Vantor, a window title long enough to need the whole bar and more");
        header = Gtk::make_managed<Gtk::HeaderBar>();
        w.set_titlebar(*header);
        // The widest bar: outside production, with the three page buttons configured.
        toolbar = std::make_unique<CVTMainToolBar>(*header, false, [](cvt_action_type, std::optional<CVTMainToolBar::Threads>) {});
        toolbar->feedback_url = toolbar->slack_url = toolbar->localize_url = "https://vantor.test/page";
        toolbar->rebuild_items();
        w.set_default_size(1024, 700);
    });
    // The window's surface (its frame and shadow included) is what the screen must hold.
    auto surface_size = [&] {
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window->gobj()));
        return surface ? std::pair{gdk_surface_get_width(surface), gdk_surface_get_height(surface)} : std::pair{0, 0};
    };
    ASSERT_TRUE(main_queue::spin_until([&] { return surface_size() == std::pair{1024, 700}; }, 10s))
        << surface_size().first << "x" << surface_size().second;
    int least = 0, natural = 0, ignored = 0;
    window->measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
    EXPECT_LE(least, window->get_width());

    auto inside = [&](Gtk::Widget& widget) {
        graphene_rect_t r;
        if (!widget.get_mapped() || !gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window->gobj()), &r)) return std::string("not shown");
        bool fits = r.size.width >= 1 && r.origin.x >= 0 && r.origin.x + r.size.width <= window->get_width() + 0.5 &&
                    r.origin.y >= 0 && r.origin.y + r.size.height <= window->get_height() + 0.5;
        return fits ? std::string() : std::to_string(r.origin.x) + "+" + std::to_string(r.size.width);
    };
    for (auto id : {CVTMainToolBar::new_mail, CVTMainToolBar::reply, CVTMainToolBar::archive, CVTMainToolBar::trash,
                    CVTMainToolBar::feedback, CVTMainToolBar::slack, CVTMainToolBar::localize}) {
        ASSERT_TRUE(toolbar->button(id)) << id;
        EXPECT_EQ(inside(*toolbar->button(id)), "") << id;
    }
    EXPECT_EQ(inside(toolbar->search_field_controller()->search_field), "");
    // The title gives way: shortened, but still there.
    std::function<Gtk::Widget*(Gtk::Widget&, const char*)> find = [&](Gtk::Widget& in, const char* css) -> Gtk::Widget* {
        for (auto* c = in.get_first_child(); c; c = c->get_next_sibling()) {
            if (c->has_css_class(css)) return c;
            if (auto* found = find(*c, css)) return found;
        }
        return nullptr;
    };
    auto* title = find(*header, "title");
    ASSERT_TRUE(title);
    EXPECT_EQ(inside(*title), "");
    std::map<std::string, int> pane_widths;
    for (auto* pane = main->view().get_first_child(); pane; pane = pane->get_next_sibling()) {
        if (pane->get_name().find("_pane") == std::string::npos) continue;
        EXPECT_EQ(inside(*pane), "") << pane->get_name();
        pane_widths[pane->get_name()] = pane->get_width();
    }
    EXPECT_EQ(pane_widths.size(), 3u) << testing::PrintToString(pane_widths);

    // What the panes draw: the folder rows and the thread.
    EXPECT_TRUE(main_queue::spin_until([&] { return shown_subjects() == std::vector<std::string>{"Only"}; }, 60s));
    EXPECT_EQ(folder_rows(1), (std::vector<std::string>{"Inbox 1234", "Sent ", "Work 2"}));
    toolbar.reset();  // before the header bar it fills
}

// Shorter, narrower and larger again: the open account's folders all stay in the sidebar, scrolling when they do
// not fit, and the screen shows them as the layers hold them.
TEST_F(MainWindow, TheSidebarShowsEveryFolderAtAnySize) {
    std::vector<std::string> expected{"Inbox 1234", "Sent ", "Work 2"};
    for (int i = 1; i <= 12; ++i) {
        auto name = "Label " + std::string(i < 10 ? "0" : "") + std::to_string(i);
        visible_folder(ann, folder_type::generic, name, 0);
        expected.insert(expected.end() - 1, name + " ");
    }
    select(ann_inbox);
    open();
    ASSERT_TRUE(main_queue::spin_until([&] { return folder_rows(1) == expected; }, 60s)) << testing::PrintToString(folder_rows(1));
    EXPECT_EQ(sidebar_pixels_behind(), 0);
    for (auto [width, height] : {std::pair{1100, 420}, {1250, 700}, {1100, 260}, {1100, 700}, {1250, 400}, {1100, 300}}) {
        window->set_default_size(width, height);
        ASSERT_TRUE(main_queue::spin_until([&] { return window->get_width() == width && window->get_height() == height; }, 60s))
            << width << " x " << height;
        EXPECT_TRUE(main_queue::spin_until([&] {
            return !layers::Layer::any_animations(*sidebar().my_host_layer) && folder_rows(1) == expected;
        }, 60s)) << height << testing::PrintToString(folder_rows(1));
        EXPECT_EQ(sidebar_pixels_behind(), 0) << width << " x " << height;
        // Folders that do not fit are drawn down to the sidebar's bottom, not cut off above it.
        auto& host = *sidebar().my_host_layer;
        double lowest = 0;
        for (auto& drawn : test::drawn_layers(host, host.bounds())) {
            if (!drawn.text.empty() && drawn.rect.size.height > 0) lowest = std::max(lowest, drawn.rect.max_y());
        }
        const double content = sidebar().accordion_view->scroll_view->content_size.height;
        if (content > host.bounds().size.height) {
            EXPECT_GE(lowest, host.bounds().size.height - 30) << width << " x " << height;
        }
    }
}

// Launched on a profile that has a selected folder, the list draws its rows though it was filled before the window
// had its size; it follows each later size, and overlapping batches never leave a row drawn twice.
TEST_F(MainWindow, TheListDrawsTheSelectedFoldersRowsAtLaunchAfterResizesAndBatches) {
    add_thread(ann_inbox, "First");
    add_thread(ann_inbox, "Second", true);
    add_thread(ann_inbox, "Third");
    select(ann_inbox);
    open({}, false);
    ASSERT_TRUE(main_queue::spin_until([&] { return shown_subjects().size() == 3; }, 60s)) << testing::PrintToString(shown_subjects());
    EXPECT_EQ(shown_subjects(), (std::vector<std::string>{"Third", "Second", "First"}));
    EXPECT_EQ(drawn_fills("selection"), std::set<int>{0});
    EXPECT_EQ(drawn_fills("unread_view"), std::set<int>{1});

    // Each row's tint spans the list's width once the window has taken its new size.
    auto rows_fill_the_list = [&] {
        int tints = 0;
        for (auto& drawn : test::drawn_layers(table(), table().bounds())) {
            if (drawn.layer->name() != "selection") continue;
            if (std::abs(drawn.rect.size.width - table().bounds().size.width) > 0.5) return false;
            ++tints;
        }
        return tints == 3;
    };
    // GTK 4 lets no program resize its window: the list's host layer takes the sizes its widget's allocation gives.
    for (auto [width, height] : {std::pair{300.0, 450.0}, std::pair{900.0, 800.0}}) {
        {
            layers::ScopedTransaction quiet(true);
            list().my_host_layer->set_frame({0, 0, width, height});
        }
        ASSERT_TRUE(main_queue::spin_until(rows_fill_the_list, 60s)) << width << ": the list is " << table().bounds().size.width;
        EXPECT_EQ(shown_subjects(), (std::vector<std::string>{"Third", "Second", "First"})) << width;
    }

    // Three commits in quick succession: new threads on top, one taken out, one read.
    auto fourth = add_thread(ann_inbox, "Fourth");
    add_thread(ann_inbox, "Fifth");
    env.write([&](os::Transaction& t) {
        t.edit<CVTThreadSort>(fourth)->set_action_removed(1);
        return true;
    });
    add_thread(ann_inbox, "Sixth");
    ASSERT_TRUE(main_queue::spin_until([&] { return table().number_of_rows == 5 && settled(); }, 60s));
    main_queue::spin_until([&] { return !layers::Layer::any_animations(*list().my_host_layer); }, 60s);
    EXPECT_EQ(shown_subjects(), (std::vector<std::string>{"Sixth", "Fifth", "Third", "Second", "First"}));
    EXPECT_EQ(drawn_fills("unread_view"), std::set<int>{3});
    EXPECT_EQ(drawn_fills("selection").size(), 1u);
}

// The desktop's dark switch draws the rows again: the selection, the reader's thread and the scroll offset stay.
TEST_F(MainWindow, AnAppearanceChangeKeepsTheSelectionAndTheOffset) {
    for (int i = 0; i < 12; ++i) add_thread(ann_inbox, "Thread " + std::to_string(i));
    select(ann_inbox);
    open();
    table().scroll_to_row(9, true, false);
    table().select_row(10, nullptr, 0);
    auto manager = CVTAccountManager::shared();
    ASSERT_EQ(manager->my_selected_threads.size(), 1u);
    auto thread = manager->my_selected_threads.front()->object_id();
    auto before = table().view_for_row(10);
    double offset = table().scroll_view->scroll_offset().y;

    NotificationCenter::default_center().post("dark_mode_changed_noty");
    ASSERT_TRUE(main_queue::spin_until([&] { return table().view_for_row(10) && table().view_for_row(10) != before; }, 60s));
    EXPECT_EQ(table().selected_rows, std::set<int>{10});
    EXPECT_EQ(table().scroll_view->scroll_offset().y, offset);
    ASSERT_EQ(manager->my_selected_threads.size(), 1u);
    EXPECT_EQ(manager->my_selected_threads.front()->object_id(), thread);
    auto subjects = drawn_texts("subject_label");
    EXPECT_EQ(subjects[10], std::vector<std::string>{"Thread 1"});
    EXPECT_EQ(drawn_fills("selection"), std::set<int>{10});
}

// A thread selected from outside the list (a notification's click) becomes the list's selection, scrolled into
// view, and the next-row key goes on from it.
TEST_F(MainWindow, AThreadSelectedElsewhereIsSelectedAndShownInTheList) {
    std::vector<os::ObjectID> sorts;
    for (int i = 0; i < 12; ++i) sorts.push_back(add_thread(ann_inbox, "Thread " + std::to_string(i)));
    select(ann_inbox);
    open();
    ASSERT_EQ(table().selected_rows, std::set<int>{0});
    auto manager = CVTAccountManager::shared();
    auto thread_of = [&](int i) { return env.main_record<CVTThreadSort>(sorts[size_t(i)])->thread(); };

    manager->select_threads({thread_of(1)}, true);  // row 10: below the rows shown
    EXPECT_EQ(table().selected_rows, std::set<int>{10});
    auto visible = table().visible_rows(0);
    EXPECT_NE(std::find(visible.begin(), visible.end(), 10), visible.end());
    EXPECT_EQ(drawn_fills("selection"), std::set<int>{10});
    EXPECT_EQ(drawn_texts("subject_label")[10], std::vector<std::string>{"Thread 1"});

    list().select_next_message();
    EXPECT_EQ(table().selected_rows, std::set<int>{11});
    ASSERT_EQ(manager->my_selected_threads.size(), 1u);
    EXPECT_EQ(manager->my_selected_threads.front()->object_id(), thread_of(0)->object_id());
}

}  // namespace
}  // namespace vantor
