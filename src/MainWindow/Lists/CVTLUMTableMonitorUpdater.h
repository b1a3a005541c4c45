#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Monitors.h"
#include "ViewKit/Table/LUMTableView.h"

namespace vantor {

class CVTLUMTableMonitorUpdater;

// The owner of a monitored table: names its batches, gives the object of a row and hears of each change.
class CVTLUMTableMonitorUpdaterProtocol {
public:
    virtual ~CVTLUMTableMonitorUpdaterProtocol() = default;
    virtual std::string updater_identifier() = 0;
    // The object the table shows at a row of the monitor's new list.
    virtual LUMRowObjectPtr updater_object_at(int row) = 0;
    virtual void updater_will_change(CVTLUMTableMonitorUpdater&) {}
    virtual void updater_did_change(CVTLUMTableMonitorUpdater&) {}
    virtual void updater_did_refetch(CVTLUMTableMonitorUpdater&) = 0;
};

// Turns each change batch of a store list monitor into one batch of the table (deletions at their old rows,
// insertions at their new ones, reloads of the visible rows that changed, moves) and hands it to the table on
// the main thread; a refetched list reloads the table through the delegate instead. Stops observing when
// released.
class CVTLUMTableMonitorUpdater {
public:
    CVTLUMTableMonitorUpdater(std::shared_ptr<LUMTableView> table, std::shared_ptr<os::ListMonitorBase> monitor,
                              std::string name, std::weak_ptr<CVTLUMTableMonitorUpdaterProtocol> delegate, int section);
    ~CVTLUMTableMonitorUpdater();
    CVTLUMTableMonitorUpdater(const CVTLUMTableMonitorUpdater&) = delete;
    CVTLUMTableMonitorUpdater& operator=(const CVTLUMTableMonitorUpdater&) = delete;

    const std::string name;
    const std::shared_ptr<LUMTableView> table_view;
    // The batches open now: one while a change is applied.
    std::vector<CVTLUMSingleTableUpdater> updaters;

    // The batch a change of the list makes; empty lists when nothing the table shows changed.
    CVTLUMSingleTableUpdater batch_for(const os::ListChange& change);

private:
    std::shared_ptr<os::ListMonitorBase> monitor_;
    std::weak_ptr<CVTLUMTableMonitorUpdaterProtocol> delegate_;
    int section_;
    int token_ = 0;

    void monitor_changed(const os::ListChange& change);
};

}  // namespace vantor
