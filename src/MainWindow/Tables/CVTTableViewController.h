#pragma once
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "CVTTableCellView.h"
#include "ViewKit/Base/CVTViewController.h"

namespace vantor {

// One row of a standard table's model: the record it shows.
class CVTTableRowItem : public Glib::Object {
public:
    static Glib::RefPtr<CVTTableRowItem> create(std::shared_ptr<os::ManagedObject> object);
    std::shared_ptr<os::ManagedObject> object;

protected:
    explicit CVTTableRowItem(std::shared_ptr<os::ManagedObject> object);
};

// The base of the small lists drawn with GTK's own list: one column of 40-point rows in a scroll view, rows
// reused as they scroll, single selection, and clicks, double clicks and context menus on rows reported to
// the subclass (never on the empty area below the last row). Main thread only; subclasses supply the rows.
class CVTTableViewController : public CVTViewController {
public:
    using Objects = std::vector<std::shared_ptr<os::ManagedObject>>;
    static constexpr int row_height = 40;

    CVTTableViewController();
    ~CVTTableViewController() override;

    Gtk::ScrolledWindow& scroll_view();
    Gtk::ListView& table_view();
    const Glib::RefPtr<Gio::ListStore<CVTTableRowItem>>& rows() const { return rows_; }
    int number_of_rows() const { return int(rows_->get_n_items()); }

    void setup_view() override;
    void post_load_interface() override;
    void appearance_changed() override;

    virtual void register_observers() {}
    virtual Objects row_objects() { return {}; }
    virtual std::unique_ptr<CVTTableCellView> make_cell_view(int row);
    // Selects the object's row alone and scrolls to it; none, or an object not listed: nothing selected.
    virtual void select_object(const std::shared_ptr<os::ManagedObject>& object);
    virtual std::shared_ptr<os::ManagedObject> selected_object();
    // A single click (count 1) on a row; a double click reaches double_click too.
    virtual void row_clicked(int) {}
    virtual void double_click(int) {}
    virtual Glib::RefPtr<Gio::MenuModel> menu_for_row(int) { return {}; }

    // Fills the model again from row_objects().
    void reload_table();
    // The row under a point of the table, or none below the last row.
    std::optional<int> row_at(double x, double y);

protected:
    Glib::RefPtr<Gio::ListStore<CVTTableRowItem>> rows_ = Gio::ListStore<CVTTableRowItem>::create();
    Glib::RefPtr<Gtk::SingleSelection> selection_ = Gtk::SingleSelection::create(rows_);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    void make_scroll_view();
    void make_table_view();
    void pressed(int button, int count, double x, double y);

    std::unique_ptr<Gtk::ScrolledWindow> scroll_view_;
    Gtk::ListView* table_view_ = nullptr;  // owned by the scroll view
    Gtk::PopoverMenu popover_;
};

}  // namespace vantor
