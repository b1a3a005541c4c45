// Touchscreen input on the layer views of the real window against the test server: taps on rows, on a row's
// star and on a sidebar folder act as clicks, a sideways drag on a row swipes it, and a cancelled drag does
// nothing. Xvfb has no touchscreen and GDK's touch events cannot be made outside GTK, so the test hands the
// finger's points to the view's touch entry, where the view's event controller hands GDK's touch events.
#include <gtest/gtest.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/Sidebar/CVTFolderViewController.h"
#include "MainWindow/Sidebar/LUMAccountFoldersWrapperController.h"
#include "MessageListWindow.h"
#include "Store/Model/CVTFolder.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;
using Phase = TouchPoint::Phase;

class Touch : public test::MessageListWindow {
protected:
    // One finger: down at the first point, through the others, and up at the last (or cancelled there).
    void finger(LUMNSControllerView& view, const std::vector<layers::Point>& path, Phase last = Phase::end) {
        ASSERT_FALSE(path.empty());
        view.touch({Phase::begin, path.front(), time_ += 10});
        for (std::size_t i = 1; i < path.size(); ++i) view.touch({Phase::update, path[i], time_ += 10});
        view.touch({last, path.back(), time_ += 10});
    }
    void tap_row(const std::string& subject, double x, double y) {
        int row = row_of(subject);
        ASSERT_GE(row, 0) << subject;
        finger(*list().hosting_view(), {point_in_row(row, x, y)});
        time_ += 1000;  // the next tap is no double tap
    }
    // A sideways drag across the row, from near the side it leaves from.
    std::vector<layers::Point> across(const std::string& subject, double distance) {
        int row = row_of(subject);
        EXPECT_GE(row, 0) << subject;
        double from = distance < 0 ? 365 : 15;
        std::vector<layers::Point> path;
        for (int step = 0; step <= 14; ++step) path.push_back(point_in_row(row, from + distance * step / 14));
        return path;
    }
    uint32_t time_ = 1000;
};

TEST_F(Touch, TapsClickRowsTheStarAndFoldersAndASidewaysDragSwipes) {
    mailbox("toucher", 4, {});
    set_mark_as_read(4);
    open_inbox();

    // A tap on a row selects it; a tap on the star stars its thread.
    tap_row("topic 1", 200, 50);
    EXPECT_EQ(table().selected_rows, std::set<int>{row_of("topic 1")});
    tap_row("topic 0", 13, 22);
    EXPECT_TRUE(main_queue::spin_until([&] { return stored("topic 0")->starred() == 1; }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return gmail_has("topic 0", "STARRED"); }, 60s));

    // A drag toward the left past the arming point archives the row's thread.
    finger(*list().hosting_view(), across("topic 2", -350));
    ASSERT_TRUE(main_queue::spin_until([&] { return row_of("topic 2") < 0 && !table().is_animating_batches(); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return !gmail_has("topic 2", "INBOX"); }, 60s));

    // The same drag cancelled (the system took the touch) glides back and runs nothing.
    finger(*list().hosting_view(), across("topic 3", -350), Phase::cancel);
    ASSERT_TRUE(main_queue::spin_until([&] { return !table().horizontal_swiping && !table().is_animating_batches(); }, 60s));
    EXPECT_GE(row_of("topic 3"), 0);
    EXPECT_EQ(table().number_of_rows, 3);

    // A tap on the sidebar's second folder selects that folder.
    auto& sidebar = *main->folder_view_controller;
    auto& group = static_cast<LUMAccountFoldersWrapperController&>(*sidebar.accordion_view->element_wrappers.at(0)->element);
    auto& folders = *group.table_view;
    ASSERT_GT(folders.number_of_rows, 1);
    auto view = folders.view_for_row(1);
    ASSERT_TRUE(view);
    auto before = CVTAccountManager::shared()->my_selected_folder;
    finger(*sidebar.hosting_view(), {view->convert_point_to({60, 12}, sidebar.my_host_layer.get())});
    EXPECT_TRUE(main_queue::spin_until([&] { return folders.selected_rows == std::set<int>{1}; }, 60s));
    EXPECT_NE(CVTAccountManager::shared()->my_selected_folder, before);
}

}  // namespace
}  // namespace vantor
