// Commands given on the message list of the real window against the test server: read marking as
// "pref_mark_as_read" says when rows are clicked, and rows swiped with a real drag that archive and trash
// their threads in the store and on Gmail.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <atomic>
#include <filesystem>

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "MainWindow/List/LUMMessageTableRowActionView.h"
#include "MainWindow/List/LUMMessageTableCellView.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "MenuWidgets.h"
#include "MessageListWindow.h"
#include "RealInput.h"
#include "RenderCapture.h"
#include "MainWindow/Sidebar/CVTFolderViewController.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "SyncTestEnvironment.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

class MessageListCommands : public test::MessageListWindow {};

TEST_F(MessageListCommands, ClickedRowsAreMarkedReadAsThePreferenceSays) {
    auto undo = std::make_shared<UndoManager>();
    CVTActionManager::shared().undoManager = undo;
    mailbox("reader", 5, {0, 1, 2, 3, 4});
    set_mark_as_read(4);
    open_inbox();
    // The reload selects the newest row without marking it read.
    ASSERT_EQ(subject_at(0), "topic 4");
    EXPECT_EQ(table().selected_rows, std::set<int>{0});

    // Never: a click leaves the thread unread.
    click("topic 3");
    // Three seconds: moving on before they pass leaves the thread unread; staying marks it read.
    set_mark_as_read(3);
    click("topic 2");
    click("topic 1");
    EXPECT_TRUE(main_queue::spin_until([&] { return !unread_in_store("topic 1"); }, 60s));
    // A value that is no integer marks at once.
    set_mark_as_read(std::nullopt);
    click("topic 0");
    EXPECT_TRUE(main_queue::spin_until([&] { return !unread_in_store("topic 0"); }, 60s));
    // The marks went through the actions to Gmail; the others were never sent.
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 0", "UNREAD") && !gmail_has("topic 1", "UNREAD"); }, 60s));
    for (auto* left : {"topic 4", "topic 3", "topic 2"}) {
        EXPECT_TRUE(unread_in_store(left)) << left;
        EXPECT_TRUE(gmail_has(left, "UNREAD")) << left;
    }
    // An open's read mark is no step of the Edit menu.
    EXPECT_FALSE(undo->can_undo()) << undo->undo_action_name();
    CVTActionManager::shared().undoManager = nullptr;
    // The selection the list published is the clicked thread.
    auto manager = CVTAccountManager::shared();
    ASSERT_EQ(manager->my_selected_threads.size(), 1u);
    EXPECT_EQ(manager->my_selected_threads.front()->messages().front()->subject(), "topic 0");
}

// The demo's window: both sample accounts synchronised, the first one's inbox shown; the picture is kept in
// the build folder for whoever reviews a change.
TEST_F(MessageListCommands, TheSampleMailboxShowsItsInboxAndIsKeptAsAPicture) {
    env.unified();
    auto demo = env.signed_in("demo@vantor.test", account_state::enabled, 0);
    env.signed_in("second@vantor.test", account_state::enabled, 1);
    auto labels = make_op<CVTListMultipleFoldersOperation>();
    env.run({labels});
    ASSERT_FALSE(labels->error()) << labels->error()->text();
    auto refresh = make_op<CVTMultiRefreshFolderOperation>();
    refresh->multiple_refresh_info =
        CVTMultipleRefreshInfo::init(env.folder_shadow(demo, "INBOX"), std::nullopt, nullptr, nullptr, false, false);
    env.run({refresh}, 60s);
    ASSERT_FALSE(refresh->error()) << refresh->error()->text();
    account = demo;
    mail = "demo@vantor.test";
    open_inbox();
    EXPECT_GT(table().number_of_rows, 3);
    EXPECT_FALSE(subject_at(0).empty());
    EXPECT_EQ(main->folder_view_controller->accordion_view->element_wrappers.size(), 3u);

    main_queue::spin_until([&] { return !layers::Layer::any_animations(*main->folder_view_controller->my_host_layer); }, 60s);
    test::Pixels pixels;
    ASSERT_TRUE(main_queue::spin_until([&] { return !(pixels = test::snapshot_window(window->gobj())).data.empty(); }, 60s));
    EXPECT_GT(pixels.count_differing_from_corner(), 1000);
    std::filesystem::create_directories(VANTOR_ARTIFACTS_DIR);
    EXPECT_TRUE(test::write_png(pixels, std::string(VANTOR_ARTIFACTS_DIR) + "/demo-window.png"));
}

TEST_F(MessageListCommands, ClicksOnTheStarAndTheDotRunTheirActions) {
    mailbox("marker", 2, {1});
    set_mark_as_read(4);
    open_inbox();
    // The star sits at the row's top left, the unread dot below it.
    click_at("topic 0", 13, 22);
    EXPECT_TRUE(main_queue::spin_until([&] { return stored("topic 0")->starred() == 1; }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return gmail_has("topic 0", "STARRED"); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return cell_of("topic 0")->starred_view->status == button_status::on; }, 60s));

    click_at("topic 1", 12, 42);
    EXPECT_TRUE(main_queue::spin_until([&] { return !unread_in_store("topic 1"); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 1", "UNREAD"); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return cell_of("topic 1")->unread_view->status == button_status::off; }, 60s));
    click_at("topic 1", 12, 42);
    EXPECT_TRUE(main_queue::spin_until([&] { return gmail_has("topic 1", "UNREAD"); }, 60s));
    click_at("topic 0", 13, 22);
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 0", "STARRED"); }, 60s));
    EXPECT_EQ(stored("topic 0")->starred(), 0);
}

TEST_F(MessageListCommands, SwipesArchiveTowardTheLeftAndTrashTowardTheRight) {
    mailbox("swiper", 4, {});
    set_mark_as_read(4);
    open_inbox();

    // A short drag runs nothing: the row glides back.
    swipe("topic 3", true, 60);
    ASSERT_TRUE(main_queue::spin_until([&] { return !table().horizontal_swiping; }, 60s));
    EXPECT_EQ(table().number_of_rows, 4);

    // Toward the left, past the arming point, the strip on the right names the archive in its colour.
    swipe("topic 2", true, 350, [&](LUMRowView& view) {
        auto* strip = dynamic_cast<LUMMessageTableRowActionView*>(view.action_view.get());
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->action_label_right->get_text(), "Archive");
        EXPECT_FALSE(strip->action_bg_right->hidden());
        EXPECT_TRUE(strip->action_bg_left->hidden());
        EXPECT_EQ(strip->action_label_right->opacity(), 1.0);
        EXPECT_EQ(strip->sfondo_view->opacity(), 1.0);
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of("topic 2") < 0 && !table().is_animating_batches(); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 2", "INBOX"); }, 60s));

    // Toward the right: the trash.
    swipe("topic 1", false, 350, [&](LUMRowView& view) {
        auto* strip = dynamic_cast<LUMMessageTableRowActionView*>(view.action_view.get());
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->action_label_left->get_text(), "Trash");
        EXPECT_FALSE(strip->action_bg_left->hidden());
    });
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of("topic 1") < 0 && !table().is_animating_batches(); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return gmail_has("topic 1", "TRASH"); }, 60s));

    EXPECT_EQ(table().number_of_rows, 2);
    EXPECT_TRUE(gmail_has("topic 3", "INBOX"));
    EXPECT_TRUE(gmail_has("topic 0", "INBOX"));
}

// Pixels of a rectangle of the list's own coordinates that differ from the rectangle's top-left pixel.
int drawn_in(Gtk::Window& window, Gtk::Widget& list, layers::Rect r) {
    double x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(list.gobj(), GTK_WIDGET(window.gobj()), r.origin.x, r.origin.y, &x, &y)) return -1;
    auto pixels = test::snapshot_window(window.gobj());
    int x0 = int(x), y0 = int(y), n = 0;
    if (pixels.data.empty() || x0 < 0 || y0 < 0 || x0 + int(r.size.width) > pixels.width ||
        y0 + int(r.size.height) > pixels.height) {
        return -1;
    }
    for (int j = 0; j < int(r.size.height); ++j) {
        for (int i = 0; i < int(r.size.width); ++i) n += pixels.at(x0 + i, y0 + j) != pixels.at(x0, y0);
    }
    return n;
}

// The wheel turned up at the top of the list pulls the "Refresh" band into view above the rows; letting go
// refreshes the shown folder, but only while the refresh cycle runs.
TEST_F(MessageListCommands, APullAboveTheTopShowsTheBandAndRefreshesTheFolder) {
    mailbox("puller", 9, {});
    set_mark_as_read(4);
    open_inbox();
    auto& cycle = CVTAppCycleManager::shared();
    auto& scroll = *table().scroll_view;
    auto pull_once = [&] {
        test::RealInput input(GTK_WIDGET(list().hosting_view()->gobj()));
        ASSERT_TRUE(input.available());
        auto point = point_in_row(1, 200);
        input.move(point.x, point.y);
        // Until the band's label is drawn between the host's top and the first row, then let go.
        LUMLabelView* found = nullptr;
        for (auto* view : list().get_pull_to_refresh_view()->all_sub_views()) {
            if (view->name() == "pull") found = dynamic_cast<LUMLabelView*>(view);
        }
        ASSERT_TRUE(found);
        auto& label = *found;
        bool shown = false;
        // Each notch comes before the last one's spring-back is due, so the band stays out while it is looked at.
        for (int notch = 0; notch < 12 && !shown; ++notch) {
            input.button(4, true);
            input.button(4, false);
            shown = main_queue::spin_until([&] {
                auto at = label.convert_point_to({0, 0}, list().my_host_layer.get());
                if (at.y < 0) return false;
                return drawn_in(*window, *list().hosting_view(), {at.x, at.y, 200, 30}) > 30;
            }, 150ms);
        }
        EXPECT_TRUE(shown) << "the band never showed; offset " << scroll.scroll_offset().y;
        EXPECT_EQ(label.get_text(), "Refresh");
        ASSERT_TRUE(main_queue::spin_until([&] { return scroll.scroll_offset().y == 0; }, 60s));
    };
    auto listed = [&] {
        for (auto& r : test::sync_peer().requests()) {
            if (r.account == mail && r.path == "/gmail/v1/users/me/threads") return true;
        }
        return false;
    };

    // Outside the cycle the pull only springs back.
    test::sync_peer().clear_requests();
    pull_once();
    main_queue::spin_until([&] { return listed(); }, 1s);
    EXPECT_FALSE(listed());

    cycle.cycle_active = true;
    test::sync_peer().clear_requests();
    pull_once();
    EXPECT_TRUE(main_queue::spin_until(listed, 60s));
    cycle.cycle_active = false;
}

// In the inbox the last row of each run of rows of the same day draws the grab handle; a drag that starts on
// it swipes every row above along: toward the left, all of them are archived.
TEST_F(MessageListCommands, TheDayHandleEndsEachDayAndDragsItsRowsToTheArchive) {
    days = {0, 1, 1, 2, 2};  // rows, newest first: topic 4, 3 (day 2), topic 2, 1 (day 1), topic 0
    mailbox("days", 5, {});
    set_mark_as_read(4);
    open_inbox();
    ASSERT_EQ(subject_at(0), "topic 4");
    const double width = table().bounds().size.width;
    const layers::Rect handle{width - 36, 63, 36, 36};
    auto handle_drawn = [&](const std::string& subject) {
        auto corner = point_in_row(row_of(subject), handle.origin.x, handle.origin.y);
        return drawn_in(*window, *list().hosting_view(), {corner.x, corner.y, handle.size.width, handle.size.height});
    };
    main_queue::spin_until([&] { return !layers::Layer::any_animations(*list().my_host_layer); }, 60s);
    // The first row's selection no longer fades in, so the rows may still wait for their place in the window.
    ASSERT_TRUE(main_queue::spin_until([&] { return handle_drawn("topic 4") >= 0; }, 60s));
    for (auto [subject, shown] : std::vector<std::pair<std::string, bool>>{
             {"topic 4", false}, {"topic 3", true}, {"topic 2", false}, {"topic 1", true}, {"topic 0", false}}) {
        EXPECT_EQ(cell_of(subject)->is_section, shown) << subject;
        if (shown) EXPECT_GT(handle_drawn(subject), 20) << subject;
        else EXPECT_EQ(handle_drawn(subject), 0) << subject;
    }

    // A drag from the handle of "topic 3" takes "topic 4" along; the table decides on the drag's first move,
    // which must still be over the handle.
    swipe("topic 3", true, 350, [&](LUMRowView&) { EXPECT_TRUE(table().is_bulk); }, layers::Point{width - 4, 88});
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of("topic 3") < 0 && row_of("topic 4") < 0 &&
                                                    !table().is_animating_batches(); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 3", "INBOX") && !gmail_has("topic 4", "INBOX"); }, 60s));
    EXPECT_EQ(table().number_of_rows, 3);
    EXPECT_TRUE(gmail_has("topic 2", "INBOX"));
    // The rows that moved up keep the handle of their own day: "topic 1" ends day 1, now as row 1.
    EXPECT_TRUE(main_queue::spin_until([&] { return cell_of("topic 1") && cell_of("topic 1")->is_section; }, 60s));
    EXPECT_FALSE(cell_of("topic 2")->is_section);
}

TEST_F(MessageListCommands, TheContextMenuRunsOnTheClickedThreadOrOnTheSelection) {
    mailbox("context", 3, {}, {"Work"});
    set_mark_as_read(4);
    open_inbox();
    ASSERT_EQ(table().selected_rows, std::set<int>{0});  // topic 2

    // A row outside the selection: the menu is for its thread alone, the selection stays.
    right_click("topic 1");
    choose("Archive");
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of("topic 1") < 0 && !table().is_animating_batches(); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 1", "INBOX"); }, 60s));
    EXPECT_TRUE(gmail_has("topic 2", "INBOX"));
    EXPECT_TRUE(gmail_has("topic 0", "INBOX"));

    // The selected row: the menu is for the selection; Label... opens its labels, and the chosen one is added.
    right_click("topic 2");
    choose("Label...");
    choose("Work");
    EXPECT_TRUE(main_queue::spin_until([&] { return gmail_has("topic 2", label_ids["Work"]); }, 60s));
    EXPECT_FALSE(gmail_has("topic 0", label_ids["Work"]));
    auto labelled = stored("topic 2")->object_id();
    EXPECT_TRUE(main_queue::spin_until([&] {
        return env.write([&](os::Transaction& t) {
            auto folders = t.fetch_existing<CVTMessage>(labelled)->folders();
            return std::any_of(folders.begin(), folders.end(), [](auto& f) { return f->path() == "Work"; });
        });
    }, 60s));
}

}  // namespace
}  // namespace vantor
