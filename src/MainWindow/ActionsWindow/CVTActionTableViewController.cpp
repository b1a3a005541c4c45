/*
 * Lists the stored actions and turns the two buttons into queued deletions. A store monitor
 * supplies the records, row_object wraps each one for the table, and a cell view draws it. The
 * buttons do not touch the rows: they put operations on clean_action_queue. Selection changes,
 * list updates and reloads all lead to table_view_selection_did_change, which sets the delete
 * button's state from selected_object.
 */
#include "CVTActionTableViewController.h"

#include "Actions/Cleanup/CVTActionDeleteDataOperations.h"
#include "CVTActionTableCellView.h"
#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Store/Model/CVTAction.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTActionTableViewController::CVTActionTableViewController() {
    btn_action_del.set_icon_name("list-remove-symbolic");
    btn_action_del.set_tooltip_text(_("Delete the selected action"));
    btn_action_del.set_size_request(30, 24);
    btn_action_del.set_sensitive(false);
    btn_clean.set_label(_("Clean"));
    btn_clean.set_size_request(80, 30);
}

void CVTActionTableViewController::view_did_load() {
    CVTLUMTableViewController::view_did_load();
    get_table_view()->use_cells = true;

    btn_action_del.set_valign(Gtk::Align::CENTER);
    btn_clean.set_valign(Gtk::Align::CENTER);
    btn_clean.set_halign(Gtk::Align::END);
    // The button claims the bar's spare width and sits at the end of it, which leaves the delete
    // button at the start.
    btn_clean.set_hexpand(true);
    bar_.append(btn_action_del);
    bar_.append(btn_clean);
    add_button_bar(bar_);

    // The buttons live inside this controller's view: their handlers end with it.
    btn_action_del.signal_clicked().connect([this] { remove_action(); });
    btn_clean.signal_clicked().connect([this] { clean_actions(); });
}

std::shared_ptr<os::ListMonitorBase> CVTActionTableViewController::make_monitor() {
    auto store = os::ObjectStore::default_store();
    if (!store) return nullptr;
    return store->monitor_list<CVTAction>(os::fetch_of<CVTAction>().order_by(CVTAction::k_date, false).batched(20));
}

// A record of another type fails the cast and gives a null row object.
LUMRowObjectPtr CVTActionTableViewController::row_object(const std::shared_ptr<os::ManagedObject>& record) {
    auto action = std::dynamic_pointer_cast<CVTAction>(record);
    return action ? std::make_shared<const CVTLUMRecordRow<CVTAction>>(std::move(action)) : nullptr;
}

std::shared_ptr<LUMCellView> CVTActionTableViewController::make_cell_view(LUMTableView&) {
    return lum_make<CVTActionTableCellView>();
}

std::shared_ptr<CVTAction> CVTActionTableViewController::selected_object() {
    auto& table = get_table_view();
    // Exactly one row must be selected: with two, there is no selected object and the delete
    // button goes insensitive.
    if (table->selected_rows.size() != 1) return nullptr;
    int row = *table->selected_rows.begin();
    if (row < 0 || row >= table->number_of_rows) return nullptr;
    // The row's own view first: while a batch waits to animate, the rows are still numbered as the user sees
    // them, not as the list now stands.
    auto view = table->view_for_row(row);
    auto action = record_of_row<CVTAction>(view ? view->object : row_object_at(row));
    // A record deleted in the store counts as no selection, even while its row is still shown.
    return action && !action->is_deleted() ? action : nullptr;
}

void CVTActionTableViewController::remove_action() {
    // The record is picked at the click and held by the operation, so rows that shift before it
    // runs do not change what is deleted.
    auto action = selected_object();
    if (!action) return;
    auto op = std::make_shared<CVTDeleteActionsDataOperation>();
    op->action = std::move(action);
    clean_action_queue.add_operation(op);
}

void CVTActionTableViewController::clean_actions() {
    clean_action_queue.add_operation(std::make_shared<CVTCleanAllActionsDataOperation>());
}

void CVTActionTableViewController::table_view_selection_did_change() {
    btn_action_del.set_sensitive(selected_object() != nullptr);
}

void CVTActionTableViewController::reload_table() {
    // The base reloads first, so that the button is judged against the new rows.
    CVTLUMTableViewController::reload_table();
    table_view_selection_did_change();
}

}  // namespace vantor
