#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "ChangeSet.h"
#include "FetchRequest.h"
#include "ListDiff.h"
#include "ListOrder.h"
#include "ManagedObject.h"

namespace vantor::os {

class ObjectStore;

// What every monitor receives, on the main thread, after each commit.
class MonitorBase {
public:
    virtual ~MonitorBase() = default;
    virtual void on_commit(const ChangeSet& changes) = 0;
};

// A list of records matching a request, kept in order on the main thread. After every commit that touches
// the tables it reads, it delivers the difference from its previous rows as one batch (when commits follow
// each other quickly, a batch may already show a later commit; that commit's own batch then carries only its
// updates). A commit is applied from the rows it changed: they and the rows linking to changed records are
// read again with their sort values and put in place by binary search; the list is fetched whole only when
// the change reaches further (records two links away, very large commits). Records are read from the main
// context in batches of the request's batch size, with its prefetch paths.
class ListMonitorBase : public MonitorBase, public std::enable_shared_from_this<ListMonitorBase> {
public:
    using Observer = std::function<void(const ListChange&)>;

    ListMonitorBase(std::shared_ptr<ObjectStore> store, FetchRequest request);

    std::size_t count() const { return order_.size(); }
    ObjectID id_at(std::size_t index) const;
    std::shared_ptr<ManagedObject> record_at(std::size_t index);
    const FetchRequest& request() const { return request_; }

    int add_observer(Observer observer);
    void remove_observer(int token);

    // Fetches with a new request; observers get one batch with refetched set.
    void refetch(FetchRequest request);

    void on_commit(const ChangeSet& changes) override;
    void start();

private:
    std::shared_ptr<ObjectStore> store_;
    FetchRequest request_;
    std::set<std::string> tables_;
    std::string table_name_;
    std::uint64_t seen_sequence_ = 0;  // commits up to this one are already in order_
    ListOrder order_;
    std::unordered_map<std::int64_t, std::shared_ptr<ManagedObject>> records_;  // loaded since the last commit
    std::vector<std::vector<std::shared_ptr<ManagedObject>>> batch_related_;
    std::map<int, Observer> observers_;
    int next_token_ = 1;

    // Fetches the whole list with its sort values.
    void load_order();
    // Applies a commit from the rows it changed; false when the whole list must be fetched again.
    bool apply_changed_rows(const ChangeSet& changes);
    std::vector<std::string> order_paths() const;
    void deliver(const ListChange& change);
    std::size_t batch_size() const { return request_.batch_size > 0 ? static_cast<std::size_t>(request_.batch_size) : 50; }
};

template <class T>
class ListMonitor : public ListMonitorBase {
public:
    using ListMonitorBase::ListMonitorBase;
    std::shared_ptr<T> object_at(std::size_t index) { return std::dynamic_pointer_cast<T>(record_at(index)); }
    std::vector<std::shared_ptr<T>> objects() {
        std::vector<std::shared_ptr<T>> out;
        for (std::size_t i = 0; i < count(); ++i) {
            if (auto r = object_at(i)) out.push_back(std::move(r));
        }
        return out;
    }
};

// One record watched on the main thread: observers hear of each committed change to it and of its deletion.
class ObjectMonitorBase : public MonitorBase {
public:
    enum class Event { updated, deleted };
    using Observer = std::function<void(Event)>;

    ObjectMonitorBase(std::shared_ptr<ObjectStore> store, ObjectID id);

    const ObjectID& id() const { return id_; }
    bool is_deleted() const { return deleted_; }
    // The record as the main context now has it; nothing once deleted.
    std::shared_ptr<ManagedObject> record();

    int add_observer(Observer observer);
    void remove_observer(int token);

    void on_commit(const ChangeSet& changes) override;

private:
    std::shared_ptr<ObjectStore> store_;
    ObjectID id_;
    std::uint64_t seen_sequence_ = 0;
    bool deleted_ = false;
    std::map<int, Observer> observers_;
    int next_token_ = 1;
};

template <class T>
class ObjectMonitor : public ObjectMonitorBase {
public:
    using ObjectMonitorBase::ObjectMonitorBase;
    std::shared_ptr<T> object() { return std::dynamic_pointer_cast<T>(record()); }
};

}  // namespace vantor::os
