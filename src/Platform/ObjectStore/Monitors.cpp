#include "Monitors.h"

#include <algorithm>

#include "ObjectStore.h"

namespace vantor::os {

ListMonitorBase::ListMonitorBase(std::shared_ptr<ObjectStore> store, FetchRequest request)
    : store_(std::move(store)), request_(std::move(request)) {}

void ListMonitorBase::start() {
    seen_sequence_ = store_->committed_sequence();
    rows_ = query_rows();
    records_.assign(rows_.size(), nullptr);
    batch_related_.clear();
}

std::vector<std::int64_t> ListMonitorBase::query_rows() {
    QueryCompiler compiler(store_->model());
    auto compiled = compiler.ids(request_);
    tables_.clear();
    for (auto* table : compiled.tables) tables_.insert(table->name);
    table_name_ = store_->model().named(request_.entity).table().name;
    return store_->main_context().fetch_rows(request_);
}

ObjectID ListMonitorBase::id_at(std::size_t index) const { return ObjectID{table_name_, rows_.at(index)}; }

std::shared_ptr<ManagedObject> ListMonitorBase::record_at(std::size_t index) {
    if (index >= rows_.size()) return nullptr;
    if (records_[index]) return records_[index];
    // Load the whole batch around the row with one query, and its prefetch paths with one query each.
    std::size_t size = batch_size();
    std::size_t first = index - index % size;
    std::size_t last = std::min(rows_.size(), first + size);
    std::vector<std::int64_t> wanted;
    for (std::size_t i = first; i < last; ++i) {
        if (!records_[i]) wanted.push_back(rows_[i]);
    }
    auto& context = store_->main_context();
    const auto& entity = store_->model().named(request_.entity);
    auto loaded = context.records_for(entity, wanted);
    std::map<std::int64_t, std::shared_ptr<ManagedObject>> by_row;
    for (auto& r : loaded) by_row[r->row()] = r;
    for (std::size_t i = first; i < last; ++i) {
        if (!records_[i]) {
            auto it = by_row.find(rows_[i]);
            if (it != by_row.end()) records_[i] = it->second;
        }
    }
    if (!request_.prefetch.empty() && !loaded.empty()) batch_related_.push_back(context.prefetch(loaded, request_.prefetch));
    return records_[index];
}

int ListMonitorBase::add_observer(Observer observer) {
    int token = next_token_++;
    observers_[token] = std::move(observer);
    return token;
}

void ListMonitorBase::remove_observer(int token) { observers_.erase(token); }

void ListMonitorBase::deliver(const ListChange& change) {
    auto copy = observers_;  // observers may remove themselves
    for (auto& [token, observer] : copy) {
        if (observers_.contains(token)) observer(change);
    }
}

void ListMonitorBase::refetch(FetchRequest request) {
    request_ = std::move(request);
    start();
    ListChange change;
    change.refetched = true;
    deliver(change);
}

void ListMonitorBase::on_commit(const ChangeSet& changes) {
    if (changes.sequence <= seen_sequence_) return;
    seen_sequence_ = changes.sequence;
    bool touched = std::any_of(tables_.begin(), tables_.end(), [&](auto& t) { return changes.touches(t); });
    if (!touched) return;
    std::set<std::int64_t> updated;
    if (auto it = changes.tables.find(table_name_); it != changes.tables.end()) updated = it->second.updated;
    auto rows = query_rows();
    ListChange change = diff_lists(rows_, rows, updated);

    // Records are read again, batch by batch with their related records, as the list asks for them.
    rows_ = std::move(rows);
    records_.assign(rows_.size(), nullptr);
    batch_related_.clear();
    if (!change.empty()) deliver(change);
}

ObjectMonitorBase::ObjectMonitorBase(std::shared_ptr<ObjectStore> store, ObjectID id)
    : store_(std::move(store)), id_(std::move(id)), seen_sequence_(store_->committed_sequence()) {}

std::shared_ptr<ManagedObject> ObjectMonitorBase::record() {
    if (deleted_) return nullptr;
    return store_->main_context().existing(id_);
}

int ObjectMonitorBase::add_observer(Observer observer) {
    int token = next_token_++;
    observers_[token] = std::move(observer);
    return token;
}

void ObjectMonitorBase::remove_observer(int token) { observers_.erase(token); }

void ObjectMonitorBase::on_commit(const ChangeSet& changes) {
    if (deleted_ || changes.sequence <= seen_sequence_) return;
    seen_sequence_ = changes.sequence;
    auto it = changes.tables.find(id_.entity);
    if (it == changes.tables.end()) return;
    Event event;
    if (it->second.deleted.contains(id_.row)) {
        deleted_ = true;
        event = Event::deleted;
    } else if (it->second.updated.contains(id_.row)) {
        event = Event::updated;
    } else {
        return;
    }
    auto copy = observers_;
    for (auto& [token, observer] : copy) {
        if (observers_.contains(token)) observer(event);
    }
}

}  // namespace vantor::os
