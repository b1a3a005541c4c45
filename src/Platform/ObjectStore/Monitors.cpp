/*
 * Keeps ordered lists and single records in step with committed changes and tells their observers.
 * A list monitor loads row ids with their sort values in start, then on_commit either patches that
 * order from the changed rows or reloads it, and delivers the difference. Records are loaded
 * separately, when record_at asks for them, and dropped after a commit that touches the list's
 * tables. Both monitor types remember the last commit sequence they have seen, so a commit already
 * covered by an earlier read is skipped.
 */
#include "Monitors.h"

#include <algorithm>
#include <optional>

#include "ObjectStore.h"

namespace vantor::os {

// Only stores its arguments; the list stays empty until start or refetch loads it.
ListMonitorBase::ListMonitorBase(std::shared_ptr<ObjectStore> store, FetchRequest request)
    : store_(std::move(store)), request_(std::move(request)) {}

void ListMonitorBase::start() {
    // The sequence is taken before the fetch. A commit landing between the two is then handled
    // again by on_commit, whereas the reverse order could skip it unseen.
    seen_sequence_ = store_->committed_sequence();
    load_order();
    records_.clear();
    batch_related_.clear();
}

std::vector<std::string> ListMonitorBase::order_paths() const {
    // The row's own id always comes first, so each fetched row takes one value more than there are
    // sort keys.
    std::vector<std::string> paths{self_key};
    for (auto& s : request_.sort) paths.push_back(s.key_path);
    return paths;
}

void ListMonitorBase::load_order() {
    QueryCompiler compiler(store_->model());
    auto compiled = compiler.ids(request_);
    tables_.clear();
    for (auto* table : compiled.tables) tables_.insert(table->name);
    table_name_ = store_->model().named(request_.entity).table().name;
    std::vector<bool> ascending;
    for (auto& s : request_.sort) ascending.push_back(s.ascending);
    order_ = ListOrder(std::move(ascending));
    auto paths = order_paths();
    auto values = store_->main_context().fetch_values(request_, paths);
    // The values form one flat array. With two sort keys the step is 3: ids are at 0, 3 and 6, and
    // the first row's keys at 1 and 2.
    for (std::size_t at = 0; at < values.size(); at += paths.size())
        order_.append(values[at].get_if<ObjectID>()->row, &values[at + 1]);
}

namespace {
constexpr std::size_t most_rows_applied = 1000;  // beyond this many changed rows, fetching the list is cheaper

// Deleted rows are included because the list has to drop them.
void add_rows(std::vector<Value>& ids, const std::string& table, const ChangeSet::Rows& rows) {
    for (auto* set : {&rows.inserted, &rows.updated, &rows.deleted}) {
        for (auto row : *set) ids.emplace_back(ObjectID{table, row});
    }
}
}  // namespace

// order_ is changed only after the last point that can return false, so the caller can then simply
// reload the whole list.
bool ListMonitorBase::apply_changed_rows(const ChangeSet& changes) {
    // A change to one row can let another of its group in or out: such lists are read again whole.
    if (request_.limit || request_.offset != 0 || !request_.unique_by.empty()) return false;
    const auto& entity = store_->model().named(request_.entity);
    std::vector<Value> own;
    if (auto it = changes.tables.find(table_name_); it != changes.tables.end()) add_rows(own, table_name_, it->second);
    // Rows of other tables the request reads reach the list through a link of its rows.
    std::optional<Predicate> linked;
    // Counts changed rows in linked tables as well: 400 own rows and 700 linked ones make 1100,
    // which is over the limit.
    std::size_t changed = own.size();
    for (auto& name : tables_) {
        if (name == table_name_ || !changes.touches(name)) continue;
        std::vector<Value> targets;
        add_rows(targets, name, changes.tables.at(name));
        changed += targets.size();
        bool reached = false;
        for (auto* rel : entity.all_relationships()) {
            // Only a to-one link stored in the list's own table can be turned into a condition on
            // its rows.
            if (rel->to_many() || rel->storage != LinkStorage::column_here || rel->target->table().name != name) continue;
            auto condition = key(rel->name).in(targets);
            // Several links may lead to the same table, such as a sender and a receiver, so a row
            // counts if any of them points to a changed record.
            linked = linked ? *linked || condition : condition;
            reached = true;
        }
        // The table is read by the request but no direct link leads to it, so the affected rows
        // cannot be worked out here.
        if (!reached) return false;
    }
    if (changed > most_rows_applied) return false;

    auto& context = store_->main_context();
    std::set<std::int64_t> affected;
    for (auto& id : own) affected.insert(id.get_if<ObjectID>()->row);
    if (linked) {
        // The request's own predicate is left out on purpose: a row that did not match before may
        // match now that its linked record has changed.
        FetchRequest holders(request_.entity);
        holders.predicate = *linked;
        holders.include_subentities = request_.include_subentities;
        for (auto row : context.fetch_rows(holders)) affected.insert(row);
    }
    if (affected.empty()) return true;

    // Where the affected rows stand now: those still matching, with their sort values.
    FetchRequest current = request_;
    // Only ids and sort values are needed here, so loading related records would be wasted work.
    current.prefetch.clear();
    std::vector<Value> ids;
    for (auto row : affected) ids.emplace_back(ObjectID{table_name_, row});
    current.where(key(self_key).in(ids));
    auto paths = order_paths();
    auto values = context.fetch_values(current, paths);
    // The pointers lead into values, which must stay alive and unchanged until the inserts below
    // are done.
    std::map<std::int64_t, const Value*> now;
    for (std::size_t at = 0; at < values.size(); at += paths.size()) now[values[at].get_if<ObjectID>()->row] = &values[at + 1];
    // All affected rows leave before any is put back, so that no place is searched for among rows
    // still standing by old keys. If 4, 7 and 9 are affected and only 4 and 9 still match, 7 stays
    // out.
    for (auto row : affected) {
        auto it = now.find(row);
        order_.remove(row, it == now.end() ? nullptr : it->second);
    }
    for (auto& [row, keys] : now) order_.insert(row, keys);
    return true;
}

// The id carries the table name, which for a sub-entity differs from the entity named in the
// request.
ObjectID ListMonitorBase::id_at(std::size_t index) const { return ObjectID{table_name_, order_.rows().at(index)}; }

std::shared_ptr<ManagedObject> ListMonitorBase::record_at(std::size_t index) {
    const auto& rows = order_.rows();
    if (index >= rows.size()) return nullptr;
    if (auto it = records_.find(rows[index]); it != records_.end()) return it->second;
    // Load the whole batch around the row with one query, and its prefetch paths with one query each.
    std::size_t size = batch_size();
    // Batches start at multiples of the size: index 73 with size 50 gives first 50, and last is
    // 100, or 80 in a list of 80 rows.
    std::size_t first = index - index % size;
    std::size_t last = std::min(rows.size(), first + size);
    std::vector<std::int64_t> wanted;
    for (std::size_t i = first; i < last; ++i) {
        // Rows already loaded are skipped; a row whose record did not come back is asked for again
        // on the next call.
        if (!records_.contains(rows[i])) wanted.push_back(rows[i]);
    }
    auto& context = store_->main_context();
    const auto& entity = store_->model().named(request_.entity);
    auto loaded = context.records_for(entity, wanted);
    for (auto& r : loaded) records_[r->row()] = r;
    // Holding the returned records keeps the related objects alive as long as the batch that needs
    // them.
    if (!request_.prefetch.empty() && !loaded.empty()) batch_related_.push_back(context.prefetch(loaded, request_.prefetch));
    auto it = records_.find(rows[index]);
    return it == records_.end() ? nullptr : it->second;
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
        // An observer removed by an earlier one in the same round is not called; one added during
        // the round is not in the copy and waits for the next change.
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
    // Noted even when the commit touches none of the list's tables. In that case the records
    // already loaded are kept.
    seen_sequence_ = changes.sequence;
    bool touched = std::any_of(tables_.begin(), tables_.end(), [&](auto& t) { return changes.touches(t); });
    if (!touched) return;
    std::set<std::int64_t> updated;
    // Only rows of the list's own table are marked as updated, not rows whose linked record
    // changed.
    if (auto it = changes.tables.find(table_name_); it != changes.tables.end()) updated = it->second.updated;
    // This must be a copy, since order_ is changed in place next and the diff needs the old rows.
    auto before = order_.rows();
    if (!apply_changed_rows(changes)) load_order();
    ListChange change = diff_lists(before, order_.rows(), updated);

    // Records are read again, batch by batch with their related records, as the list asks for them.
    records_.clear();
    batch_related_.clear();
    // Delivered after the caches are cleared, so an observer calling record_at gets freshly loaded
    // records.
    if (!change.empty()) deliver(change);
}

// The sequence is read through the member store_, because the parameter has been moved from; this
// works because store_ is declared before seen_sequence_.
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
    // Changes are keyed by table name, so the id must carry the table's name, as those from
    // ListMonitorBase::id_at do.
    auto it = changes.tables.find(id_.entity);
    if (it == changes.tables.end()) return;
    Event event;
    // Deletion is checked first and wins if the row is in both sets. deleted_ is set before
    // observers run, so record() already gives them nothing, and later commits are ignored.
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
