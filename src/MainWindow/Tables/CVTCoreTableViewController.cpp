/*
 * Keeps a table's rows in step with a list monitor. One observer turns each change batch into
 * edits of the rows in place, while a refetch or a new appearance queues a full reload that
 * carries the selection over. Full reloads read their records from the same monitor.
 */
#include "CVTCoreTableViewController.h"

#include <algorithm>

#include "Platform/Foundation/MainQueue.h"
#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

CVTCoreTableViewController::~CVTCoreTableViewController() {
    // The observer captures this, so it must not outlast the controller.
    if (monitor_ && token_) monitor_->remove_observer(token_);
}

std::shared_ptr<os::ListMonitorBase> CVTCoreTableViewController::make_monitor() { return nullptr; }

const std::shared_ptr<os::ListMonitorBase>& CVTCoreTableViewController::monitor() {
    // A null from make_monitor is not remembered, so the next call asks again.
    if (!monitor_) monitor_ = make_monitor();
    return monitor_;
}

void CVTCoreTableViewController::register_observers() {
    // A token other than 0 means the observer is in place, so a second call adds none.
    if (!monitor() || token_) return;
    token_ = monitor_->add_observer([this](const os::ListChange& change) {
        if (change.refetched) return reload_keeping_selection();
        apply_updates(change);
    });
}

CVTTableViewController::Objects CVTCoreTableViewController::row_objects() {
    Objects objects;
    if (!monitor()) return objects;
    for (std::size_t i = 0; i < monitor_->count(); ++i) objects.push_back(monitor_->record_at(i));
    return objects;
}

void CVTCoreTableViewController::appearance_changed() {
    CVTTableViewController::appearance_changed();
    reload_keeping_selection();
}

void CVTCoreTableViewController::reload_keeping_selection() {
    std::weak_ptr<bool> alive = alive_;
    main_queue::async([this, alive] {
        // The controller may be gone by the time the queued block runs.
        if (alive.expired()) return;
        // Taken before the reload, which replaces the items the selection refers to.
        auto selected = selected_object();
        reload_table();
        select_object(selected);
    });
}

void CVTCoreTableViewController::apply_updates(const os::ListChange& change) {
    if (!monitor_) return;
    // Deletions and changed rows name places before the batch, insertions places after it; a move is both.
    std::set<std::size_t> removed(change.deleted.begin(), change.deleted.end());
    std::set<std::size_t> inserted(change.inserted.begin(), change.inserted.end());
    for (auto [from, to] : change.moved) {
        removed.insert(from);
        inserted.insert(to);
    }
    // Changed rows are remembered by their store row, because the edits below shift their places.
    std::set<std::int64_t> changed;
    for (auto row : change.updated) {
        if (row < rows_->get_n_items()) {
            if (auto& object = rows_->get_item(guint(row))->object) changed.insert(object->row());
        }
    }
    // From the last place back, so that no removal shifts one still to come. With A B C D,
    // deleting 1 and inserting X at 0 gives A C D, then X A C D.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        if (*it < rows_->get_n_items()) rows_->remove(guint(*it));
    }
    for (auto row : inserted) {
        // Places come in ascending order, so each one already counts the insertions before it; one
        // past the end is appended.
        auto at = guint(std::min<std::size_t>(row, rows_->get_n_items()));
        rows_->insert(at, CVTTableRowItem::create(row < monitor_->count() ? monitor_->record_at(row) : nullptr));
    }
    if (changed.empty()) return;
    for (guint i = 0; i < rows_->get_n_items() && i < monitor_->count(); ++i) {
        auto& object = rows_->get_item(i)->object;
        if (object && changed.contains(object->row())) {
            // Noted before the splice, which takes the selected item out of the list.
            const bool selected = selection_->get_selected() == i;
            auto fresh = std::vector{CVTTableRowItem::create(monitor_->record_at(i))};
            rows_->splice(i, 1, fresh);
            // A row shown anew stays selected.
            if (selected) selection_->set_selected(i);
        }
    }
}

}  // namespace vantor
