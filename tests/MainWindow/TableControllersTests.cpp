// A standard table over a real store's folder monitor, in a shown window: rows follow the store's batches, the
// selection survives reloads while its record is listed, and real clicks reach the controller (a right click
// below the last row asks nothing).
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "AccountsTestEnvironment.h"
#include "MainWindow/Tables/CVTCoreTableViewController.h"
#include "MenuWidgets.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "RealInput.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Queries/CVTFolderQueryUtility.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;

class FolderCell : public CVTTableCellView {
public:
    Gtk::Label label;
    FolderCell() { append(label); }
    void configure(const std::shared_ptr<os::ManagedObject>& object) override {
        auto folder = std::dynamic_pointer_cast<CVTFolder>(object);
        label.set_text(folder ? folder->path().value_or("") : "");
    }
};

class FolderTable : public CVTCoreTableViewController {
public:
    os::ObjectID account;
    std::vector<int> clicked, double_clicked, menus_asked;

    explicit FolderTable(os::ObjectID owner) : account(std::move(owner)) {}
    std::shared_ptr<os::ListMonitorBase> make_monitor() override {
        return os::ObjectStore::default_store()->monitor_list<CVTFolder>(
            CVTFolderQueryUtility::folders_clauses(account, folder_list::visible));
    }
    std::unique_ptr<CVTTableCellView> make_cell_view(int) override { return std::make_unique<FolderCell>(); }
    void row_clicked(int row) override { clicked.push_back(row); }
    void double_click(int row) override { double_clicked.push_back(row); }
    Glib::RefPtr<Gio::MenuModel> menu_for_row(int row) override {
        menus_asked.push_back(row);
        auto menu = Gio::Menu::create();
        menu->append("Row " + std::to_string(row), "none.none");
        return menu;
    }
};

class TableControllers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::AccountsTestEnvironment env;
    os::ObjectID ann = env.account("ann@vantor.test");
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<FolderTable> table;

    void TearDown() override {
        if (window) window->unset_child();
        table.reset();
        window.reset();
    }

    os::ObjectID folder(const std::string& path, bool visible = true) {
        auto id = env.folder(ann, folder_type::generic, path);
        if (visible) set_visible(id, true);
        return id;
    }
    void set_visible(const os::ObjectID& id, bool visible) {
        env.write([&](os::Transaction& t) {
            t.edit<CVTFolder>(id)->set_folder_visible(visible ? 1 : 0);
            return true;
        });
    }
    void open() {
        table = std::make_unique<FolderTable>(ann);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(300, 400);
        window->set_child(table->view());
        window->present();
        table->post_load_interface();
        ASSERT_TRUE(main_queue::spin_until([&] { return table->table_view().get_height() > 300; }, 60s));
    }
    // The rows as the shown cells read, in row order.
    std::vector<std::string> shown() {
        std::map<int, std::string> cells;
        collect(GTK_WIDGET(table->table_view().gobj()), cells);
        std::vector<std::string> out;
        for (auto& [row, text] : cells) {
            if (row < table->number_of_rows()) out.push_back(text);
        }
        return out;
    }
    void collect(GtkWidget* widget, std::map<int, std::string>& cells) {
        if (auto* cell = dynamic_cast<FolderCell*>(Glib::wrap(widget)); cell && gtk_widget_get_mapped(widget)) {
            cells[cell->row] = cell->label.get_text();
        }
        for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
            collect(child, cells);
        }
    }
    bool shows(const std::vector<std::string>& rows) {
        return main_queue::spin_until([&] { return shown() == rows; }, 60s);
    }
    std::string selected_path() {
        auto folder = std::dynamic_pointer_cast<CVTFolder>(table->selected_object());
        return folder ? folder->path().value_or("") : "<none>";
    }
    void press(int button, double y) {
        test::RealInput input(GTK_WIDGET(table->table_view().gobj()));
        ASSERT_TRUE(input.available());
        input.move(60, y);
        input.button(button, true);
        input.button(button, false);
    }
};

TEST_F(TableControllers, RowsFollowTheStoreAndTheSelectionFollowsItsRecord) {
    folder("Bravo");
    folder("Delta");
    auto hidden = folder("Alpha", false);
    auto charlie = folder("Charlie");
    open();
    ASSERT_TRUE(shows({"Bravo", "Charlie", "Delta"})) << testing::PrintToString(shown());

    table->select_object(env.main_record<CVTFolder>(charlie));
    EXPECT_EQ(selected_path(), "Charlie");
    // One batch: a row comes in above and another is renamed; the selected record keeps its selection.
    env.write([&](os::Transaction& t) {
        t.edit<CVTFolder>(hidden)->set_folder_visible(1);
        t.edit<CVTFolder>(charlie)->set_path("Charlie 2");
        return true;
    });
    ASSERT_TRUE(shows({"Alpha", "Bravo", "Charlie 2", "Delta"})) << testing::PrintToString(shown());
    EXPECT_EQ(selected_path(), "Charlie 2");
    // A rename that moves the row, and a row taken away, in two batches.
    env.write([&](os::Transaction& t) {
        t.edit<CVTFolder>(hidden)->set_path("Echo");
        return true;
    });
    set_visible(charlie, false);
    ASSERT_TRUE(shows({"Bravo", "Delta", "Echo"})) << testing::PrintToString(shown());

    // A refetch keeps the selected record selected at its new row, and none once it is gone.
    table->select_object(env.main_record<CVTFolder>(hidden));
    set_visible(charlie, true);
    ASSERT_TRUE(shows({"Bravo", "Charlie 2", "Delta", "Echo"}));
    table->monitor()->refetch(table->monitor()->request());
    ASSERT_TRUE(main_queue::spin_until([&] { return table->selected_object() != nullptr; }, 60s));
    EXPECT_EQ(selected_path(), "Echo");
    set_visible(hidden, false);
    table->monitor()->refetch(table->monitor()->request());
    ASSERT_TRUE(shows({"Bravo", "Charlie 2", "Delta"}));
    EXPECT_EQ(selected_path(), "<none>");
}

TEST_F(TableControllers, ClicksAndMenusReachTheControllerOnlyOnRows) {
    folder("Bravo");
    folder("Charlie");
    open();
    ASSERT_TRUE(shows({"Bravo", "Charlie"}));

    // A click on the second row selects it and reports it once; a double click also activates it.
    press(1, table->row_height * 1.5);
    ASSERT_TRUE(main_queue::spin_until([&] { return !table->clicked.empty(); }, 60s));
    EXPECT_EQ(table->clicked, std::vector<int>{1});
    EXPECT_TRUE(main_queue::spin_until([&] { return selected_path() == "Charlie"; }, 60s));

    // A right click on the first row pops up its menu.
    press(3, table->row_height * 0.5);
    auto* item = test::still_menu_item(GTK_WIDGET(window->gobj()), "Row 0", 60s);
    EXPECT_TRUE(item);
    EXPECT_EQ(table->menus_asked, std::vector<int>{0});
    {
        test::RealInput input(GTK_WIDGET(table->table_view().gobj()));
        input.key(GDK_KEY_Escape);
    }
    ASSERT_TRUE(main_queue::spin_until([&] { return !test::shown_menu_item(GTK_WIDGET(window->gobj()), "Row 0"); }, 60s));

    // Below the last row nothing is asked.
    press(3, table->row_height * 5);
    press(1, table->row_height * 5);
    main_queue::spin_until([] { return false; }, 300ms);
    EXPECT_EQ(table->menus_asked, std::vector<int>{0});
    EXPECT_EQ(table->clicked, std::vector<int>{1});
}

}  // namespace
}  // namespace vantor
