#pragma once
#include <memory>
#include <set>

#include "CVTTableViewController.h"
#include "Platform/ObjectStore/Monitors.h"

namespace vantor {

// A standard table fed by a list monitor of the store: each change batch of the monitor reaches the table as
// its removals, insertions (moves as both) and reloads of changed rows; a refetch reloads the table and keeps
// the selected record selected while it is still listed. Subclasses give their monitor.
class CVTCoreTableViewController : public CVTTableViewController {
public:
    ~CVTCoreTableViewController() override;

    virtual std::shared_ptr<os::ListMonitorBase> make_monitor();
    const std::shared_ptr<os::ListMonitorBase>& monitor();

    void register_observers() override;
    Objects row_objects() override;
    void appearance_changed() override;

    // Reloads on the main queue after the current event, keeping the selected record selected.
    virtual void reload_keeping_selection();
    // One batch of the monitor: rows removed at their old places, inserted at their new ones, changed rows
    // shown anew.
    virtual void apply_updates(const os::ListChange& change);

private:
    std::shared_ptr<os::ListMonitorBase> monitor_;
    int token_ = 0;
};

}  // namespace vantor
