/*
 * Observes a list monitor for as long as the updater lives and replays its changes on a table. A
 * refetch goes straight to the delegate and makes no batch. Other changes become a batch of index
 * paths and row objects, which is applied between the delegate's will-change and did-change calls
 * and stays in updaters throughout. Without a delegate the table still gets its batches, with null
 * objects.
 */
#include "CVTLUMTableMonitorUpdater.h"

#include <algorithm>

#include "Platform/ObjectStore/Uuid.h"

namespace vantor {

CVTLUMTableMonitorUpdater::CVTLUMTableMonitorUpdater(std::shared_ptr<LUMTableView> table,
                                                     std::shared_ptr<os::ListMonitorBase> monitor, std::string name_,
                                                     std::weak_ptr<CVTLUMTableMonitorUpdaterProtocol> delegate, int section)
    : name(std::move(name_)), table_view(std::move(table)), monitor_(std::move(monitor)), delegate_(std::move(delegate)),
      section_(section) {
    // The monitor outlives no updater that observes it: the observer goes in the destructor.
    token_ = monitor_->add_observer([this](const os::ListChange& change) { monitor_changed(change); });
}

CVTLUMTableMonitorUpdater::~CVTLUMTableMonitorUpdater() { monitor_->remove_observer(token_); }

CVTLUMSingleTableUpdater CVTLUMTableMonitorUpdater::batch_for(const os::ListChange& change) {
    auto delegate = delegate_.lock();
    CVTLUMSingleTableUpdater batch;
    batch.guid = delegate ? delegate->updater_identifier() : os::make_uuid_text();
    batch.section = section_;
    auto object_at = [&](std::size_t row) { return delegate ? delegate->updater_object_at(int(row)) : nullptr; };
    // Deleted rows count in the old list, while the delegate answers for the new one, so deletions
    // carry no object.
    for (auto row : change.deleted) batch.to_delete.push_back({nullptr, {section_, int(row)}, std::nullopt});
    for (auto row : change.inserted) batch.to_insert.push_back({object_at(row), {section_, int(row)}, std::nullopt});
    // A row off screen is filled again when it scrolls into view.
    auto visible = table_view->visible_rows(0);
    for (auto row : change.updated) {
        if (std::find(visible.begin(), visible.end(), int(row)) == visible.end()) continue;
        batch.to_reload.push_back({nullptr, {section_, int(row)}, std::nullopt});
    }
    // The object is looked up at the target row: a move from 5 to 2 carries the object now at row
    // 2, with 5 as its path and 2 as its destination.
    for (auto [from, to] : change.moved) batch.to_move.push_back({object_at(to), {section_, int(from)}, LUMIndexPath{section_, int(to)}});
    return batch;
}

void CVTLUMTableMonitorUpdater::monitor_changed(const os::ListChange& change) {
    auto delegate = delegate_.lock();
    if (change.refetched) {
        if (delegate) delegate->updater_did_refetch(*this);
        return;
    }
    updaters.push_back(batch_for(change));
    if (delegate) delegate->updater_will_change(*this);
    const auto& batch = updaters.back();
    // When the updated rows are all off screen the batch is empty: the table is left alone, but
    // the delegate still gets both calls.
    if (!batch.to_insert.empty() || !batch.to_delete.empty() || !batch.to_reload.empty() || !batch.to_move.empty()) {
        table_view->apply_updater_changes(batch);
    }
    if (delegate) delegate->updater_did_change(*this);
    updaters.pop_back();
}

}  // namespace vantor
