// The go-to, label and move menus the keys g, l and v pop up over the message list stay inside the window of the
// default size (1008 x 600) wherever the selected row is, however many labels the account has. A display of its
// own: the menus take the pointer while they show.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "AccountsTestEnvironment.h"
#include "MainWindow/Interface/CVTInterface.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

// A message list of one plain widget whose selected row is drawn where the test says.
struct ListPane : CVTMessageViewControllerProtocol {
    Gtk::Box box;
    std::optional<std::array<int, 4>> row;
    LUMTableView* message_table_view() override { return nullptr; }
    void select_next_message() override {}
    Gtk::Widget* message_list_widget() override { return &box; }
    std::optional<std::array<int, 4>> selected_row_area() override { return row; }
};

class FolderMenuPlacement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    test::AccountsTestEnvironment env;
    CVTInterface& interface = CVTInterface::shared();
    std::shared_ptr<ListPane> list = std::make_shared<ListPane>();

    void TearDown() override {
        interface.message_delegate = nullptr;
        CVTAccountManager::shared()->my_selected_threads.clear();
    }
};

TEST_F(FolderMenuPlacement, TheFolderMenusOpenInsideTheWindowWhereverTheRowIs) {
    auto owner = env.account("placement@vantor.test");
    for (auto [type, path] : {std::pair{folder_type::inbox, "INBOX"}, {folder_type::sent, "SENT"}, {folder_type::draft, "DRAFT"},
                              {folder_type::trash, "TRASH"}, {folder_type::spam, "SPAM"}, {folder_type::all_mail, "All Mail"}}) {
        env.folder(owner, type, path);
    }
    os::ObjectID first_label;
    for (int i = 0; i < 30; ++i) {
        auto id = env.folder(owner, folder_type::generic, "Label " + std::to_string(i));
        if (i == 0) first_label = id;
    }
    auto thread_id = env.write([&](os::Transaction& t) {
        auto thread = t.create<CVTThread>();
        thread->set_account(t.fetch_existing<CVTAccount>(owner));
        thread->add_to_folders(t.fetch_existing<CVTFolder>(first_label));
        return thread->object_id();
    });
    CVTAccountManager::shared()->my_selected_threads = {env.main_record<CVTThread>(thread_id)};
    interface.message_delegate = list;

    // The list pane in the default window, beside a sidebar's width.
    Gtk::Window window;
    window.set_default_size(1008, 600);
    list->box.set_margin_start(216);
    window.set_child(list->box);
    window.present();
    ASSERT_TRUE(main_queue::spin_until([&] { return window.get_mapped() && window.get_height() == 600; }, 60s));
    auto* window_surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    int window_height = gdk_surface_get_height(window_surface);

    for (int row_top : {0, 250, 500}) {
        list->row = std::array<int, 4>{0, row_top, 380, 100};
        for (auto type : {cvt_action_type::show_go_to_folder, cvt_action_type::show_label_folder_menu,
                          cvt_action_type::show_move_folder_menu}) {
            auto info = std::make_shared<CVTRunActionInfo>(nullptr);
            info->action_type = type;
            interface.perform_action(info);
            auto* popup = interface.folder_popup();
            ASSERT_NE(popup, nullptr);
            GdkSurface* surface = nullptr;
            ASSERT_TRUE(main_queue::spin_until([&] {
                surface = popup->get_mapped() ? gtk_native_get_surface(GTK_NATIVE(popup->gobj())) : nullptr;
                // Laid out: the surface has taken the menu's size.
                return surface && popup->get_height() > 0 && gdk_surface_get_height(surface) >= popup->get_height();
            }, 60s));
            // Where the menu's surface lands on the window's.
            int top = gdk_popup_get_position_y(GDK_POPUP(surface));
            int bottom = top + gdk_surface_get_height(surface);
            EXPECT_GE(top, 0) << "row at " << row_top << ", " << case_name(type);
            EXPECT_LE(bottom, window_height) << "row at " << row_top << ", " << case_name(type);
        }
    }
    CVTAccountManager::shared()->my_selected_threads.clear();
    window.unset_child();
}

}  // namespace
}  // namespace vantor
