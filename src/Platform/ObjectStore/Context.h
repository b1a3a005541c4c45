#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ChangeSet.h"
#include "Connection.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "Model.h"
#include "QueryCompiler.h"
#include "RowRegistry.h"
#include "StoreError.h"

namespace vantor::os {

// One row of an attribute query: the selected key paths with their values (links as object ids).
using AttributeRow = std::map<std::string, Value>;

// The records of one connection seen at one time: a write transaction on the store's writer thread, or the
// read-only main context on the main thread. Each row is one record object per context (identity map);
// changes are written back before every query, so what a query sees is what the records hold.
class Context : public std::enable_shared_from_this<Context> {
public:
    enum class Kind { transaction, main };

    Context(Connection& connection, const Model& model, Kind kind);
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool is_writable() const { return kind_ == Kind::transaction; }
    // SQLite rolled the whole transaction back after an error: everything further fails, and so does it.
    bool transaction_lost() const { return connection_.transaction_lost(); }
    // The number of statements this context's connection has run.
    std::uint64_t statements_prepared() const { return connection_.statements_prepared(); }
    const Model& model() const { return model_; }

    // Creating records: the insert hook runs, then the row is written so the record has its identity.
    std::shared_ptr<ManagedObject> create(const EntityDescription& entity);
    template <class T>
    std::shared_ptr<T> create() {
        return std::static_pointer_cast<T>(create(model_.named(T::entity_name)));
    }

    // This context's record of an identity; nothing when it no longer exists or is of another type.
    std::shared_ptr<ManagedObject> existing(const ObjectID& id);
    template <class T>
    std::shared_ptr<T> fetch_existing(const ObjectID& id) {
        return std::dynamic_pointer_cast<T>(existing(id));
    }
    template <class T, class U>
    std::shared_ptr<T> fetch_existing(const std::shared_ptr<U>& record_of_other_context) {
        if (!record_of_other_context) return nullptr;
        return fetch_existing<T>(record_of_other_context->object_id());
    }
    // Keeps only the records that still exist, in the given order.
    template <class T>
    std::vector<std::shared_ptr<T>> fetch_existing(const std::vector<ObjectID>& ids) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& id : ids) {
            if (auto r = fetch_existing<T>(id)) out.push_back(std::move(r));
        }
        return out;
    }
    // As fetch_existing, for records the caller means to change; only in transactions.
    template <class T>
    std::shared_ptr<T> edit(const ObjectID& id) {
        require_writable();
        return fetch_existing<T>(id);
    }
    template <class T, class U>
    std::shared_ptr<T> edit(const std::shared_ptr<U>& record_of_other_context) {
        require_writable();
        return fetch_existing<T>(record_of_other_context);
    }

    // Queries. Fetch errors throw StoreError.
    std::vector<std::shared_ptr<ManagedObject>> fetch(const FetchRequest& request);
    template <class T>
    std::vector<std::shared_ptr<T>> fetch_all(FetchRequest request) {
        if (request.entity.empty()) request.entity = T::entity_name;
        return cast_records<T>(fetch(request));
    }
    template <class T>
    std::shared_ptr<T> fetch_one(FetchRequest request) {
        if (request.entity.empty()) request.entity = T::entity_name;
        request.limit = 1;
        auto all = fetch(request);
        return all.empty() ? nullptr : std::dynamic_pointer_cast<T>(all.front());
    }
    std::vector<ObjectID> fetch_ids(const FetchRequest& request);
    // The same as row numbers of the entity's table (long lists: no identity objects built).
    std::vector<std::int64_t> fetch_rows(const FetchRequest& request);
    std::int64_t count(const FetchRequest& request);
    // The largest or smallest value of an attribute over the matching records; nothing when none match.
    std::optional<Value> max(const FetchRequest& request, const std::string& key_path);
    std::optional<Value> min(const FetchRequest& request, const std::string& key_path);
    std::vector<AttributeRow> fetch_attributes(const FetchRequest& request, const std::vector<std::string>& key_paths);
    // The same values row after row in one flat list (key_paths.size() per row), for long lists.
    std::vector<Value> fetch_values(const FetchRequest& request, const std::vector<std::string>& key_paths);

    // Records of the identities in the given order (missing ones left out), loaded with one query per batch.
    std::vector<std::shared_ptr<ManagedObject>> records_for(const EntityDescription& entity,
                                                            const std::vector<std::int64_t>& rows);
    // Loads the relation paths of the records so that reading them needs no further query; returns what it
    // loaded (the main context holds records only while someone else does).
    std::vector<std::shared_ptr<ManagedObject>> prefetch(const std::vector<std::shared_ptr<ManagedObject>>& records, const std::vector<std::string>& paths);

    // Sets the same attribute values on many rows of an entity. The rows whose records this context holds are
    // set through them like any change (their save hooks run at save); the others are written at once, one
    // UPDATE per batch, without being loaded, and reported as updated at commit: with them go the values a
    // save hook would add (bulk_values), as no hook runs for them. Only in transactions.
    using Assignments = std::vector<std::pair<std::string, Value>>;
    void update_rows(const EntityDescription& entity, const std::vector<std::int64_t>& rows, const Assignments& values,
                     const Assignments& bulk_values = {});
    template <class T>
    void update_rows(const std::vector<std::int64_t>& rows, const Assignments& values, const Assignments& bulk_values = {}) {
        update_rows(model_.named(T::entity_name), rows, values, bulk_values);
    }

    // Deletion with the model's delete rules; the deletion hooks run first.
    void remove(const std::shared_ptr<ManagedObject>& record);
    template <class T>
    void remove_all(FetchRequest request = {}) {
        if (request.entity.empty()) request.entity = T::entity_name;
        for (auto& r : fetch(request)) remove(r);
    }

    // Work to run once the transaction has committed (never after a rollback): removing files of deleted records.
    void after_commit(std::function<void()> work);
    // Work to run when the changes made from now on are thrown away: the enclosing savepoint rolls back, or
    // the transaction does (its body throws or its commit fails). Undoes what is outside the file, such as
    // files written for records that never land.
    void after_rollback(std::function<void()> work);

    // Main context: forgets what a commit changed so the next read sees it.
    void refresh_after(const ChangeSet& changes);
    // Main context: the reads made while the scope lives see one snapshot, the file locked once for all of
    // them. For a burst of reads that waits for no commit meanwhile.
    [[nodiscard]] SqlReadTogether read_together() { return SqlReadTogether(connection_); }

protected:
    friend class ManagedObject;
    friend class ObjectStore;
    friend class Savepoint;

    // Relationship plumbing for ManagedObject.
    std::shared_ptr<ManagedObject> load_one(ManagedObject& owner, const RelationshipDescription& rel);
    std::vector<std::shared_ptr<ManagedObject>> load_many(ManagedObject& owner, const RelationshipDescription& rel);
    std::size_t count_many(ManagedObject& owner, const RelationshipDescription& rel);
    void link_one(ManagedObject& owner, const RelationshipDescription& rel, const std::shared_ptr<ManagedObject>& target);
    void link_many(ManagedObject& owner, const RelationshipDescription& rel, const std::shared_ptr<ManagedObject>& target,
                   bool add);
    void note_value_change(ManagedObject& record, int slot, bool tracked);

    // Writes pending changes of records; runs before every query and at commit.
    void flush();
    // Flushes only when pending writes touch one of the tables a query reads. Join rows wait until a query
    // reads their join table itself: a record's links go in batches, not before every query of its table.
    void flush_for(const std::set<const TableDescription*>& tables, std::span<const JoinTable* const> joins = {});
    // Writes the join rows of the table still waiting, with their records.
    void flush_links(const JoinTable& join);
    // Runs the save hooks and writes everything; returns what changed. Transactions only.
    ChangeSet save();
    std::vector<std::function<void()>> take_after_commit() { return std::move(after_commit_); }
    // Runs the rollback work queued from the mark on, newest first, and forgets it.
    void run_after_rollback(std::size_t mark = 0);
    // Cuts the records loose: relationship reads on them throw from now on.
    void invalidate();

    void require_writable() const;
    void require_usable() const;

private:
    std::optional<Value> aggregate(const FetchRequest& request, const std::string& key_path, bool largest);
    Connection& connection_;
    const Model& model_;
    Kind kind_;
    QueryCompiler compiler_;
    bool valid_ = true;
    RowRegistry objects_;
    std::vector<std::shared_ptr<ManagedObject>> dirty_;
    std::vector<std::shared_ptr<ManagedObject>> changed_;
    std::vector<std::shared_ptr<ManagedObject>> inserted_;
    // Created records whose single INSERT, with every value set so far, waits until a query reads their
    // table or the transaction saves; and join rows linking such records, written after both ends when a
    // query reads their join table, a link of that table changes, or the transaction saves. Kept per table
    // so that a query writes only what it reads: link columns are checked at commit, so the order of the
    // INSERTs across tables does not matter.
    std::unordered_map<const TableDescription*, std::vector<std::shared_ptr<ManagedObject>>> unwritten_;
    struct PendingLink {
        std::int64_t src, dst;
    };
    std::unordered_map<const JoinTable*, std::vector<PendingLink>> pending_links_;
    std::unordered_map<const TableDescription*, std::int64_t> next_row_;  // identities handed out, per table
    // Tables with writes waiting for the next flush: a handful at most, so a list searched in place rather
    // than a tree that allocates each time a query's flush rebuilds it.
    std::vector<const TableDescription*> pending_tables_;
    void note_pending(const TableDescription* table) {
        if (std::find(pending_tables_.begin(), pending_tables_.end(), table) == pending_tables_.end())
            pending_tables_.push_back(table);
    }
    std::map<const TableDescription*, std::set<std::int64_t>> changed_rows_;  // changed without a loaded record
    std::map<const TableDescription*, std::set<std::int64_t>> deleted_rows_;
    std::map<const TableDescription*, std::set<std::int64_t>> bulk_updated_rows_;  // written by update_rows, unloaded
    std::vector<std::function<void()>> after_commit_;
    std::vector<std::function<void()>> after_rollback_;
    std::vector<std::shared_ptr<ManagedObject>> retained_;  // main context: prefetched records until the next commit
    // To-many results (kept on their owners): in a transaction until a link of theirs changes, in the main
    // context until a commit.
    std::uint64_t many_generation_ = 1;  // advances whenever the lists are forgotten
    // The list a record created here has not noted yet: empty, while the lists are those of its creation.
    bool known_empty(const ManagedObject& owner) const { return owner.empty_lists_generation_ == many_generation_; }
    // The owner's current list of the relationship, or null when none is known.
    std::vector<std::int64_t>* cached_many(ManagedObject& owner, const RelationshipDescription* rel) const;
    // The owner's list of the relationship, made current and empty when it was not.
    std::vector<std::int64_t>& cache_many(ManagedObject& owner, const RelationshipDescription* rel) const;

    std::shared_ptr<ManagedObject> registered(const TableDescription& table, std::int64_t row);
    void register_object(const std::shared_ptr<ManagedObject>& record);
    std::shared_ptr<ManagedObject> materialize(const TableDescription& table, Statement& s, int first_column);
    std::vector<std::shared_ptr<ManagedObject>> run_rows(const TableDescription& table, const CompiledQuery& query);
    std::shared_ptr<ManagedObject> object_for_row(const TableDescription& table, std::int64_t row);
    // The row's statement stepped onto it (as rows_sql selects it), or nothing when the row does not exist.
    std::optional<Statement> read_row(const TableDescription& table, std::int64_t row);
    // The values of a row read as rows_sql selects it, from its first value column on.
    static void read_values(ManagedObject& record, const TableDescription& table, const Statement& s, int first_value);
    void bind_all(Statement& s, const std::vector<Value>& values, int first = 1);
    void bind_row(Statement& s, const ManagedObject& record, int first);
    void mark_changed(const TableDescription& table, std::int64_t row);
    void mark_record_changed(ManagedObject& record);
    void mark_dirty(ManagedObject& record, int slot);
    // Keeps a loaded to-many list in step with a link made or undone here, so the next read needs no query.
    void note_many(ManagedObject* owner, const RelationshipDescription* rel, std::int64_t target, bool add);
    std::int64_t allocate_row(const TableDescription& table);
    // Writes the waiting records of the given tables and the waiting rows of the given join tables with the
    // records at both of their ends (everything when only is null).
    void write_unwritten(const std::set<const TableDescription*>* only, std::span<const JoinTable* const> joins = {});
    void insert_record(ManagedObject& record);
    void write_dirty();
    // Adds or removes one join row; true when the table changed.
    bool write_link(const JoinTable& join, std::int64_t src, std::int64_t dst, bool add);
    void forget_all_many() { ++many_generation_; }
    std::vector<std::int64_t> holders_of(const RelationshipDescription& rel, std::int64_t row);
    void set_holder_link(const TableDescription& table, int slot, std::int64_t holder, std::int64_t value);
    void delete_record(const std::shared_ptr<ManagedObject>& record);
    void check_deny(ManagedObject& record);
    const std::string& rows_sql(const TableDescription& table);
};

// A write transaction: created for one body on the writer thread, committed when the body returns, rolled
// back when it throws or the commit fails.
using Transaction = Context;

}  // namespace vantor::os
