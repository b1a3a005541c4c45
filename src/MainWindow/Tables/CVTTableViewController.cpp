/*
 * Shows a list of records in a GTK list view with single selection, row clicks and a context menu.
 * The widgets are made on first request; loading the interface registers observers and then fills
 * rows_ from row_objects. Each entry of rows_ wraps one record, and the factory binds it to a
 * reusable cell. Presses are traced from the pointer back to a cell's row number before they reach
 * the click or menu handlers.
 */
#include "CVTTableViewController.h"

#include "Platform/Foundation/MainQueue.h"
#include "ViewKit/Base/ViewExtensions.h"

namespace vantor {

Glib::RefPtr<CVTTableRowItem> CVTTableRowItem::create(std::shared_ptr<os::ManagedObject> object) {
    // The new object starts with one reference, which the pointer takes over without adding
    // another.
    return Glib::make_refptr_for_instance(new CVTTableRowItem(std::move(object)));
}

CVTTableRowItem::CVTTableRowItem(std::shared_ptr<os::ManagedObject> object) : object(std::move(object)) {}

CVTTableViewController::CVTTableViewController() {
    // Without these two settings GTK would keep some row selected, and select_object could not
    // clear the selection for a null record.
    selection_->set_autoselect(false);
    selection_->set_can_unselect(true);
}

CVTTableViewController::~CVTTableViewController() {
    // The scroll view is owned here, not by its parent, so it is detached before it is destroyed.
    if (scroll_view_ && scroll_view_->get_parent()) scroll_view_->unparent();
    // The popover got its parent by set_parent, and GTK leaves it to the caller to undo that.
    popover_.unparent();
}

Gtk::ScrolledWindow& CVTTableViewController::scroll_view() {
    if (!scroll_view_) make_scroll_view();
    return *scroll_view_;
}

Gtk::ListView& CVTTableViewController::table_view() {
    if (!table_view_) make_table_view();
    return *table_view_;
}

void CVTTableViewController::make_scroll_view() {
    scroll_view_ = std::make_unique<Gtk::ScrolledWindow>();
    scroll_view_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroll_view_->set_has_frame(true);
    scroll_view_->set_focus_on_click(false);
    // Asking for the scroll view thus makes the table as well.
    scroll_view_->set_child(table_view());
}

void CVTTableViewController::make_table_view() {
    auto factory = Gtk::SignalListItemFactory::create();
    // The factory's rows are reused: each bind shows another record in a row made once.
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto cell = make_cell_view(int(item->get_position()));
        cell->set_size_request(-1, row_height);
        // The list item takes over the cell: release ends the unique_ptr's ownership and manage
        // leaves the deletion to the parent.
        item->set_child(*Gtk::manage(cell.release()));
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* cell = dynamic_cast<CVTTableCellView*>(item->get_child());
        auto row = std::dynamic_pointer_cast<CVTTableRowItem>(item->get_item());
        if (!cell || !row) return;
        // row_at reads this number back to tell which row was pressed.
        cell->row = int(item->get_position());
        cell->object = row->object;
        cell->configure(row->object);
    });
    table_view_ = Gtk::make_managed<Gtk::ListView>(selection_, factory);
    table_view_->set_show_separators(true);
    table_view_->set_focus_on_click(false);
    table_view_->signal_activate().connect([this](guint position) { double_click(int(position)); });
    auto click = Gtk::GestureClick::create();
    // 0 listens to every button; pressed sorts them out.
    click->set_button(0);
    // Capture: the rows' own click handling must not swallow a right click before the menu is asked for.
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The gesture is captured as a plain pointer, since a counted one inside its own handler would
    // keep it alive for good.
    click->signal_pressed().connect([this, gesture = click.get()](int count, double x, double y) {
        pressed(int(gesture->get_current_button()), count, x, y);
    });
    table_view_->add_controller(click);
    popover_.set_parent(*table_view_);
    popover_.set_has_arrow(false);
}

void CVTTableViewController::setup_view() {
    view().add_subview(scroll_view());
    fill_superview_centered(scroll_view());
    pin_width_to_superview(scroll_view());
    pin_height_to_superview(scroll_view());
}

void CVTTableViewController::post_load_interface() {
    CVTViewController::post_load_interface();
    // Observers come before the first load, so a change that follows the reading of the list is
    // already heard.
    register_observers();
    reload_table();
}

void CVTTableViewController::appearance_changed() {
    std::weak_ptr<bool> alive = alive_;
    main_queue::async([this, alive] {
        // The block may run after the controller is gone, so it checks alive before it touches any
        // member.
        if (!alive.expired()) reload_table();
    });
}

std::unique_ptr<CVTTableCellView> CVTTableViewController::make_cell_view(int) { return std::make_unique<CVTTableCellView>(); }

void CVTTableViewController::reload_table() {
    std::vector<Glib::RefPtr<CVTTableRowItem>> items;
    for (auto& object : row_objects()) items.push_back(CVTTableRowItem::create(object));
    // One splice swaps all rows in a single change. The items are new even for the same records,
    // so a caller that wants to keep the selection must restore it with select_object.
    rows_->splice(0, rows_->get_n_items(), items);
}

// Selects a listed record and scrolls to it. A record that is not listed leaves the selection as
// it is, and null clears it.
void CVTTableViewController::select_object(const std::shared_ptr<os::ManagedObject>& object) {
    if (object) {
        for (guint i = 0; i < rows_->get_n_items(); ++i) {
            auto row = rows_->get_item(i);
            // Records are read anew after changes: the same row of the store is the same record.
            if (row->object && row->object->object_id() == object->object_id()) {
                selection_->set_selected(i);
                table_view().activate_action("list.scroll-to-item", Glib::Variant<guint>::create(i));
                return;
            }
        }
        return;
    }
    selection_->unselect_all();
}

std::shared_ptr<os::ManagedObject> CVTTableViewController::selected_object() {
    auto index = selection_->get_selected();
    if (index == GTK_INVALID_LIST_POSITION || index >= rows_->get_n_items()) return nullptr;
    return rows_->get_item(index)->object;
}

std::optional<int> CVTTableViewController::row_at(double x, double y) {
    // pick returns the innermost widget under the pointer, such as a label in a cell, so the walk
    // climbs through the parents until it meets a cell or the table itself.
    for (auto* widget = table_view().pick(x, y); widget && widget != table_view_; widget = widget->get_parent()) {
        if (auto* cell = dynamic_cast<CVTTableCellView*>(widget)) {
            // A cell that was never bound still has row -1 and is passed over.
            if (cell->row >= 0 && cell->row < number_of_rows()) return cell->row;
        }
    }
    return std::nullopt;
}

void CVTTableViewController::pressed(int button, int count, double x, double y) {
    auto row = row_at(x, y);
    if (!row) return;
    // The second press of a double click has count 2 and is left out here; double_click is reached
    // through the list's activate signal.
    if (button == GDK_BUTTON_PRIMARY && count == 1) {
        row_clicked(*row);
    } else if (button == GDK_BUTTON_SECONDARY) {
        auto menu = menu_for_row(*row);
        if (!menu) return;
        popover_.set_menu_model(menu);
        // The press is measured in the table view's coordinates, and the popover's parent is the
        // table view, so the point needs no conversion.
        Gdk::Rectangle at(int(x), int(y), 1, 1);
        popover_.set_pointing_to(at);
        popover_.popup();
    }
}

}  // namespace vantor
