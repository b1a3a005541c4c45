#pragma once
#include <gtkmm.h>

#include "Platform/Foundation/Localization.h"
#include <memory>

#include "MainWindow/Lists/CVTLUMTableViewController.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

class CVTAction;

// The actions window's content: every stored action, newest first, in a layer table that follows the store,
// with a button that deletes the selected record and one ("Clean") that deletes them all. Deletions run on the
// controller's own serial queue; the rows go when the store reports the deletion.
class CVTActionTableViewController : public CVTLUMTableViewController {
public:
    CVTActionTableViewController();

    OperationQueue clean_action_queue{"clean_action_queue", 1};
    Gtk::Button btn_action_del;
    Gtk::Button btn_clean;

    std::shared_ptr<os::ListMonitorBase> make_monitor() override;
    LUMRowObjectPtr row_object(const std::shared_ptr<os::ManagedObject>& record) override;

    // The record of the selected row as the row shows it; none without a selected action row.
    std::shared_ptr<CVTAction> selected_object();
    void remove_action();
    void clean_actions();
    void table_view_selection_did_change();

    bool can_select(LUMTableView&, int, bool) override { return true; }
    std::shared_ptr<LUMCellView> make_cell_view(LUMTableView&) override;
    void row_selection_changed(LUMTableView&, int, bool, bool) override { table_view_selection_did_change(); }
    void rows_selection_changed(LUMTableView&, const std::vector<int>&, bool, bool) override {
        table_view_selection_did_change();
    }
    void updater_did_change(CVTLUMTableMonitorUpdater&) override { table_view_selection_did_change(); }
    void reload_table() override;

protected:
    void view_did_load() override;
    std::string accessible_name() const override { return _("Actions"); }

private:
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
};

}  // namespace vantor
