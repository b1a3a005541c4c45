#pragma once
#include <gtkmm.h>

#include "Platform/Foundation/Localization.h"
#include <memory>
#include <string>

#include "CVTLUMTableMonitorUpdater.h"
#include "Platform/ObjectStore/Monitors.h"
#include "ViewKit/Base/CVTViewController.h"
#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Layers/LUMNSViewController.h"
#include "ViewKit/Table/LUMTableView.h"

namespace vantor {

// A layer-hosting controller whose one table shows the records of a store list monitor: the table fills the
// host layer, the rows come from the monitor, and each change of the list reaches the table as one animated
// batch through the monitor updater. Subclasses answer make_monitor and row_object, and the table's other
// questions as they need. Make it with std::make_shared (the table holds its delegate weakly); main thread.
// A one-line label of a cell in the given font size, truncated at its end, added to the cell.
std::shared_ptr<LUMLabelView> add_cell_label(LUMView& cell, double font_size);

class CVTLUMTableViewController : public LUMNSViewController,
                                  public LUMTableViewProtocol,
                                  public CVTLUMTableMonitorUpdaterProtocol,
                                  public CVTViewControllerProtocol,
                                  public std::enable_shared_from_this<CVTLUMTableViewController> {
public:
    CVTLUMTableViewController() = default;
    ~CVTLUMTableViewController() override;

    std::unique_ptr<CVTLUMTableMonitorUpdater> monitor_updater;

    // The table, made on first use: named "table", row height 60, filling its host.
    const std::shared_ptr<LUMTableView>& get_table_view();
    // The monitor, made by make_monitor on first use.
    const std::shared_ptr<os::ListMonitorBase>& get_monitor();

    virtual void setup_table();
    // Makes the monitor and its updater, becomes the table's delegate and reloads the table.
    virtual void setup_monitor();
    virtual std::shared_ptr<os::ListMonitorBase> make_monitor() = 0;
    // The object a row shows for a record of the list.
    virtual LUMRowObjectPtr row_object(const std::shared_ptr<os::ManagedObject>& record) = 0;
    // The object at a row of the list as it stands; none outside it.
    LUMRowObjectPtr row_object_at(int row);
    virtual void reload_table();

    void post_load_interface() override { setup_monitor(); }
    void appearance_changed() override;

    int number_of_rows(LUMTableView&) override;
    RowViewPtr row_view_for_row(LUMTableView& table, int row) override;

    std::string updater_identifier() override;
    LUMRowObjectPtr updater_object_at(int row) override { return row_object_at(row); }
    void updater_did_refetch(CVTLUMTableMonitorUpdater&) override { reload_table(); }

protected:
    void view_did_load() override;
    // The layout of an auxiliary window's list, from view_did_load: the table 20 points in from the top and the
    // sides, and under it the bar (buttons), 40 points high and 20 in from the left.
    void add_button_bar(Gtk::Box& bar);
    // The name of the monitor updater, as the logs show it.
    virtual std::string updater_name() const { return "none"; }
    // The list's name for screen readers.
    virtual std::string accessible_name() const { return _("List"); }

private:
    std::shared_ptr<LUMTableView> table_view_;
    std::shared_ptr<os::ListMonitorBase> monitor_;
};

}  // namespace vantor
