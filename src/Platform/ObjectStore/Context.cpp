/*
 * Maps table rows to record objects over an SQLite connection and delays writes until a read or a
 * save needs them. In a transaction, new records, changed values and links wait in queues; queries
 * call flush_for() first so that their SQL sees the waiting work they depend on. Rows come back
 * through materialize(), which asks the registry before building a record. save() runs the hooks,
 * flushes and returns a ChangeSet, from which refresh_after() evicts outdated rows. The main
 * context is read-only and holds records weakly, while a transaction holds them strongly until
 * invalidate().
 */
#include "Context.h"

#include <algorithm>

#include "Codec.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor::os {

namespace {
// Join rows written by one INSERT.
constexpr std::size_t links_per_insert = 100;

// Types whose values can be bound straight as an integer. Dates are left out because bind_column
// has to turn them into microseconds first.
bool is_integer_column(AttributeType type) {
    return type == AttributeType::int16 || type == AttributeType::int32 || type == AttributeType::int64 ||
           type == AttributeType::boolean;
}

// One stored value as its column keeps it. Text and data already of their column's type are bound as they
// are, without a copy: bodies run to many kilobytes. The record keeps them while the statement runs.
void bind_column(Statement& s, int index, const TableDescription::Column& column, const Value& v) {
    // Most columns of a new row hold nothing, a number or a date: bound without building an encoded copy.
    if (v.is_null()) return s.bind_null(index);
    // An unset link is stored as NULL, not as 0: a value that is no integer reads as 0 here, and
    // row numbers start at 1.
    if (column.is_link) {
        auto row = v.as_int().value_or(0);
        if (row > 0) s.bind_int(index, row);
        else s.bind_null(index);
    } else if (auto* text = v.get_if<std::string>(); text && column.type == AttributeType::string) {
        // The bound text is the record's own buffer, so the value must not change or go away
        // before the statement has run.
        s.bind_text_kept(index, *text);
    } else if (auto* data = v.get_if<Blob>(); data && column.type == AttributeType::binary) {
        s.bind_blob_kept(index, *data);
    } else if (auto* number = v.get_if<std::int64_t>(); number && is_integer_column(column.type)) {
        s.bind_int(index, *number);
    } else if (auto* date = v.get_if<Date>(); date && column.type == AttributeType::date) {
        s.bind_int(index, date_to_micros(*date));
    } else {
        // What is left is a value whose held type differs from its column's, or a column type with
        // no shortcut above. The column name is passed along with the value.
        s.bind(index, encode_attribute(column.type, v, column.name));
    }
}
}  // namespace

Context::Context(Connection& connection, const Model& model, Kind kind)
    : connection_(connection), model_(model), kind_(kind), compiler_(model, &connection.query_shapes()) {}

Context::~Context() = default;

// The usable check comes first, so a transaction that has ended reports outside_context and not
// read_only.
void Context::require_writable() const {
    require_usable();
    if (kind_ != Kind::transaction) throw StoreError(StoreError::read_only, "records of the main context are read-only");
}

// Gate for the public reads, and through require_writable() for the writes. The thread rule binds
// the main context alone; a transaction is checked here just for having ended.
void Context::require_usable() const {
    if (!valid_) throw StoreError(StoreError::outside_context, "transaction has ended");
    if (kind_ == Kind::main && !main_queue::is_main_thread())
        throw StoreError(StoreError::outside_context, "the main context is used off the main thread");
}

// Ends the context: later calls fail in require_usable(), and the strong references that kept a
// transaction's records alive are dropped. Rollback work still queued is discarded without being
// run, so run_after_rollback() has to come before this. The after-commit list is left as it is.
void Context::invalidate() {
    valid_ = false;
    after_rollback_.clear();
    objects_.clear();
    dirty_.clear();
    changed_.clear();
    inserted_.clear();
    unwritten_.clear();
    pending_links_.clear();
    pending_tables_.clear();
    bulk_updated_rows_.clear();
    forget_all_many();
    retained_.clear();
}

// The column order is a contract with materialize(): identity, kind, then the table's columns in
// slot order. The alias t0 is part of it too, since read_row() and records_for() append a WHERE
// clause that names it.
const std::string& Context::rows_sql(const TableDescription& table) {
    return connection_.sql_text(&table, 0, [&] {
        std::string sql = "SELECT t0." + sql_name(id_column) + ", t0." + sql_name(kind_column);
        for (auto& c : table.columns) sql += ", t0." + sql_name(c.name);
        return sql + " FROM " + sql_name(table.name) + " t0";
    });
}

// Looks a row up in the registry without touching the database. The record returned may be marked
// deleted, so callers check deleted_ themselves. An entry whose weak reference has expired is
// erased on the way and counts as not loaded.
std::shared_ptr<ManagedObject> Context::registered(const TableDescription& table, std::int64_t row) {
    auto* entry = objects_.find(&table, row);
    if (!entry) return nullptr;
    if (entry->strong) return entry->strong;
    if (auto r = entry->weak.lock()) return r;
    objects_.erase(&table, row);
    return nullptr;
}

void Context::register_object(const std::shared_ptr<ManagedObject>& record) {
    // A transaction holds its records; the main context only knows them while someone else holds them.
    auto& entry = objects_.put(&record->entity().table(), record->row_);
    if (kind_ == Kind::transaction) {
        entry.strong = record;
        entry.weak.reset();
    } else {
        entry.strong = nullptr;
        entry.weak = record;
    }
}

// Turns the current row of a statement into a record, with its cells starting at column first.
// With first = 0 the identity is read from 0, the kind from 1 and slot i from 2 + i. A row already
// registered gives back the existing record and its cells are ignored, which keeps unsaved values
// and keeps two objects from standing for one row. That record may be marked deleted.
std::shared_ptr<ManagedObject> Context::materialize(const TableDescription& table, Statement& s, int first) {
    std::int64_t row = s.column_int(first);
    if (auto existing = registered(table, row)) return existing;
    std::string kind = s.column_text(first + 1);
    const EntityDescription* entity = model_.find(kind);
    // The stored kind must name an entity that lives in this very table; otherwise the cells would
    // be read into slots laid out for another one.
    if (!entity || !entity->has_table() || &entity->table() != &table)
        throw StoreError(StoreError::invalid_model, "row of unknown kind " + kind + " in " + table.name);
    auto record = entity->make_object();
    record->entity_ = entity;
    record->row_ = row;
    // Empty unless the context is itself owned by a shared_ptr, so contexts have to be created
    // that way.
    record->context_ = weak_from_this();
    record->context_address_ = this;
    read_values(*record, table, s, first + 2);
    // Sized after loading and with no slot set: values read from the file count neither as changed
    // nor as waiting to be written.
    record->changed_slots_.reset(table.columns.size());
    record->dirty_slots_.reset(table.columns.size());
    register_object(record);
    return record;
}

void Context::bind_all(Statement& s, const std::vector<Value>& values, int first) {
    for (std::size_t i = 0; i < values.size(); ++i) s.bind(first + static_cast<int>(i), values[i]);
}

// Slot i goes to parameter first + i. insert_record() passes 3, because the identity and the kind
// take parameters 1 and 2, so slot 0 lands on 3 and slot 4 on 7.
void Context::bind_row(Statement& s, const ManagedObject& record, int first) {
    const auto& table = record.entity().table();
    // The statement comes with every parameter null: a new row's empty columns and unset links need no call.
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const auto& value = record.values_[i];
        if (value.is_null()) continue;
        const auto& column = table.columns[i];
        // Zero or a negative number in a link column means no link, and the parameter stays null
        // as it would for an empty value.
        if (auto* row = value.get_if<std::int64_t>(); row && column.is_link && *row <= 0) continue;
        bind_column(s, first + static_cast<int>(i), column, value);
    }
}

std::vector<std::shared_ptr<ManagedObject>> Context::run_rows(const TableDescription& table, const CompiledQuery& query) {
    auto s = connection_.prepare(query.sql);
    bind_all(s, query.bindings);
    std::vector<std::shared_ptr<ManagedObject>> out;
    while (s.step()) {
        auto record = materialize(table, s, 0);
        // A record deleted in this context can still match in the file or be held by the registry,
        // so it is dropped from the result here.
        if (!record->deleted_) out.push_back(std::move(record));
    }
    return out;
}

// Asks the registry first and reads the file second. It does not flush, so a caller that may have
// waiting writes for the table does that beforehand, as existing() does. A record marked deleted
// gives null without a query.
std::shared_ptr<ManagedObject> Context::object_for_row(const TableDescription& table, std::int64_t row) {
    if (row <= 0) return nullptr;
    if (auto r = registered(table, row)) return r->deleted_ ? nullptr : r;
    auto s = read_row(table, row);
    if (!s) return nullptr;
    return materialize(table, *s, 0);
}

// The statement returned is already standing on its row, so the caller reads the cells without
// stepping again. No row gives nullopt.
std::optional<Statement> Context::read_row(const TableDescription& table, std::int64_t row) {
    auto s = connection_.prepare(connection_.sql_text(&table, 1, [&] { return rows_sql(table) + " WHERE t0." + sql_name(id_column) + " = ?"; }));
    s.bind_int(1, row);
    if (!s.step()) return std::nullopt;
    return s;
}

void Context::read_values(ManagedObject& record, const TableDescription& table, const Statement& s, int first_value) {
    record.values_.resize(table.columns.size());
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        record.values_[i] = decode_column(table.columns[i], s, first_value + static_cast<int>(i));
}

// Builds a record in memory and queues its INSERT; nothing about the record is written here. Its
// hook runs before it has a row number and before it is registered, so lookups by row cannot find
// it yet at that point. From here on it sits in the registry, in inserted_ for the change set and
// in unwritten_ for the INSERT.
std::shared_ptr<ManagedObject> Context::create(const EntityDescription& entity) {
    require_writable();
    if (entity.is_abstract() || !entity.has_table())
        throw StoreError(StoreError::invalid_model, "entity " + entity.name() + " is abstract");
    const auto& table = entity.table();
    auto record = entity.make_object();
    record->entity_ = &entity;
    record->context_ = weak_from_this();
    record->context_address_ = this;
    record->values_.reserve(table.columns.size());  // exactly: a transaction may hold many thousands
    for (auto& column : table.columns) record->values_.push_back(default_value(column));
    record->changed_slots_.reset(table.columns.size());
    record->dirty_slots_.reset(table.columns.size());
    record->inserted_ = true;
    // Waiting for its INSERT from the start: the values its hook sets go with it, not on the dirty list.
    record->unwritten_ = true;
    record->awake_from_insert();
    record->row_ = allocate_row(table);
    register_object(record);
    inserted_.push_back(record);
    unwritten_[&table].push_back(record);
    note_pending(&table);
    // A new record links to nothing yet: its to-many lists are known without a query.
    record->empty_lists_generation_ = many_generation_;
    // Puts the new record among the changed ones so that save() calls its will_save hook. It is
    // still reported as inserted and not as updated, because save() skips inserted records in that
    // list.
    mark_record_changed(*record);
    return record;
}

// Hands out row numbers in memory, so a record knows its identity before its INSERT runs. The file
// is asked once per table and a counter goes on from there. With a highest row of 40 and a
// recorded sequence of 57, the first number is 58 and the next 59.
std::int64_t Context::allocate_row(const TableDescription& table) {
    auto [it, fresh] = next_row_.try_emplace(&table, 0);
    if (fresh) {
        // Past every identity the table ever handed out, as its AUTOINCREMENT would be (one writer at a time).
        auto s = connection_.prepare(connection_.sql_text(&table, 5, [&] {
            // Both parts fall back to 0 because SQLite's two-argument max() gives NULL as soon as
            // one argument is NULL, which an empty table or a missing sequence entry would cause.
            return "SELECT max(coalesce((SELECT max(" + sql_name(id_column) + ") FROM " + sql_name(table.name) +
                   "), 0), coalesce((SELECT seq FROM sqlite_sequence WHERE name = ?), 0))";
        }));
        s.bind_text(1, table.name);
        it->second = (s.step() ? s.column_int(0) : 0) + 1;
    }
    return it->second++;
}

void Context::insert_record(ManagedObject& record) {
    // A record can be reached twice, once through its table's list and once through a link that
    // needs it early. The flag, cleared before the write, makes the second visit do nothing.
    if (!record.unwritten_) return;
    record.unwritten_ = false;
    const auto& table = record.entity().table();
    const std::string& sql = connection_.sql_text(&table, 3, [&] {
        std::string text = "INSERT INTO " + sql_name(table.name) + " (" + sql_name(id_column) + ", " + sql_name(kind_column);
        for (auto& c : table.columns) text += ", " + sql_name(c.name);
        return text + ") VALUES (" + placeholders(table.columns.size() + 2) + ")";
    });
    auto s = connection_.prepare(sql);
    s.bind_int(1, record.row_);
    s.bind_text_kept(2, record.entity().name());
    bind_row(s, record, 3);
    s.run();
    // The INSERT carried the current values, so no column is left for write_dirty() to update.
    record.dirty_ = false;
    record.dirty_slots_.clear();
}

// Writes the waiting inserts first and the join rows after them, since a join row needs both its
// ends. With only set, just the tables in it and the listed joins are written and the rest keeps
// waiting; null writes everything.
void Context::write_unwritten(const std::set<const TableDescription*>* only, std::span<const JoinTable* const> joins) {
    for (auto it = unwritten_.begin(); it != unwritten_.end();) {
        if (only && !only->contains(it->first)) {
            ++it;
            continue;
        }
        // The list is taken out of the map before its records are written, so the map no longer
        // offers them while the inserts run.
        auto records = std::move(it->second);
        it = unwritten_.erase(it);
        for (auto& record : records) insert_record(*record);
    }
    for (auto it = pending_links_.begin(); it != pending_links_.end();) {
        const JoinTable& join = *it->first;
        if (only && std::find(joins.begin(), joins.end(), &join) == joins.end()) {
            ++it;
            continue;
        }
        auto links = std::move(it->second);
        it = pending_links_.erase(it);
        // A join row needs both of its records in the file first; the other end may still wait.
        if (only) {
            for (auto& link : links) {
                // Writes a waiting end of the link even if its table is not in only. The record
                // also stays in its table's list, where insert_record() later skips it.
                if (auto r = registered(*join.source, link.src)) insert_record(*r);
                if (auto r = registered(*join.target, link.dst)) insert_record(*r);
            }
        }
        // Many rows a statement: a command on a thousand threads links a thousand of them.
        for (std::size_t start = 0; start < links.size(); start += links_per_insert) {
            std::size_t n = std::min(links_per_insert, links.size() - start);
            if (n == 1) {
                write_link(join, links[start].src, links[start].dst, true);
                continue;
            }
            // The text depends on the number of rows, so the number is part of the key. Batches
            // here hold 2 to 100 rows, giving keys 102 to 200, clear of the 0 and 1 that
            // write_link() uses for the same join.
            auto s = connection_.prepare(connection_.sql_text(&join, 100 + static_cast<int>(n), [&] {
                std::string sql = "INSERT OR IGNORE INTO " + sql_name(join.name) + " (\"src\", \"dst\") VALUES (?, ?)";
                for (std::size_t i = 1; i < n; ++i) sql += ", (?, ?)";
                return sql;
            }));
            for (std::size_t i = 0; i < n; ++i) {
                // Two parameters a link, counted from 1: link 0 takes 1 and 2, link 1 takes 3 and
                // 4.
                s.bind_int(static_cast<int>(2 * i) + 1, links[start + i].src);
                s.bind_int(static_cast<int>(2 * i) + 2, links[start + i].dst);
            }
            s.run();
        }
    }
}

// Adds or removes one join row at once, without queueing. The result tells whether the file
// changed: an insert ignored as a duplicate, or a delete that matched nothing, gives false.
bool Context::write_link(const JoinTable& join, std::int64_t src, std::int64_t dst, bool add) {
    const std::string& sql = connection_.sql_text(&join, add ? 0 : 1, [&] {
        return add ? "INSERT OR IGNORE INTO " + sql_name(join.name) + " (\"src\", \"dst\") VALUES (?, ?)"
                   : "DELETE FROM " + sql_name(join.name) + " WHERE \"src\" = ? AND \"dst\" = ?";
    });
    auto s = connection_.prepare(sql);
    s.bind_int(1, src);
    s.bind_int(2, dst);
    s.run();
    return connection_.changes() > 0;
}

// Called before a query with the tables and joins it reads. If nothing waits for any of them it
// returns without writing, so reads of unrelated tables do not break up the batches. Once
// something does wait, the inserts are limited to what the query needs, but write_dirty() writes
// every changed record.
void Context::flush_for(const std::set<const TableDescription*>& tables, std::span<const JoinTable* const> joins) {
    bool touched = std::any_of(pending_tables_.begin(), pending_tables_.end(),
                               [&](const TableDescription* table) { return tables.contains(table); });
    bool linked = std::any_of(joins.begin(), joins.end(), [&](const JoinTable* join) {
        auto it = pending_links_.find(join);
        return it != pending_links_.end() && !it->second.empty();
    });
    if (!touched && !linked) return;
    write_unwritten(&tables, joins);
    write_dirty();
    // Still waiting: the records of other tables (join rows are looked up by their table).
    pending_tables_.clear();
    for (auto& [table, records] : unwritten_) {
        if (!records.empty()) note_pending(table);
    }
}

void Context::flush_links(const JoinTable& join) {
    const JoinTable* one = &join;
    // No table is named, so just this join's links and the records at their ends are inserted, and
    // that happens only if links are waiting for it.
    flush_for({}, {&one, 1});
}

// Gives null for an invalid identity, an unknown entity or a row that is gone. The lookup goes by
// table and does not compare the record's kind with the one in the identity, since fetch_ids()
// names the root entity whatever the kind of the row.
std::shared_ptr<ManagedObject> Context::existing(const ObjectID& id) {
    require_usable();
    if (!id.valid()) return nullptr;
    const EntityDescription* entity = model_.find(id.entity);
    if (!entity || !entity->has_table()) return nullptr;
    flush_for({&entity->table()});
    return object_for_row(entity->table(), id.row);
}

void Context::flush() {
    pending_tables_.clear();
    if (!unwritten_.empty() || !pending_links_.empty()) write_unwritten(nullptr);
    write_dirty();
}

// Writes one UPDATE per changed record, whatever its table. The list is moved out first, so a
// record changed again afterwards goes onto a fresh one.
void Context::write_dirty() {
    if (dirty_.empty()) return;
    auto pending = std::move(dirty_);
    dirty_.clear();
    for (auto& record : pending) {
        // A record still waiting for its INSERT writes every value with it.
        if (!record->dirty_ || record->deleted_ || record->row_ <= 0 || record->unwritten_) continue;
        const auto& table = record->entity().table();
        // Only the columns that changed: untouched indexes stay as they are.
        std::vector<int> slots;
        // The key names the table and the changed slots, so records with the same columns changed
        // share one text. For a table called note with slots 1 and 4 it is "note,1,4", and the row
        // number is bound as parameter 3.
        std::string key = table.name;
        for (std::size_t i = 0; i < record->dirty_slots_.size(); ++i) {
            if (!record->dirty_slots_.test(i)) continue;
            slots.push_back(static_cast<int>(i));
            key += "," + std::to_string(i);
        }
        const std::string& sql = connection_.sql_text(key, [&] {
            std::string text = "UPDATE " + sql_name(table.name) + " SET ";
            for (std::size_t k = 0; k < slots.size(); ++k)
                text += (k ? ", " : "") + sql_name(table.columns[static_cast<std::size_t>(slots[k])].name) + " = ?";
            return text + " WHERE " + sql_name(id_column) + " = ?";
        });
        auto s = connection_.prepare(sql);
        int index = 1;
        for (int slot : slots) {
            auto column = static_cast<std::size_t>(slot);
            bind_column(s, index, table.columns[column], record->values_[column]);
            ++index;
        }
        s.bind_int(index, record->row_);
        s.run();
        record->dirty_ = false;
        // Cleared together with dirty_: mark_dirty() queues a record again when the flag is down,
        // and a slot left set would be written once more with it.
        record->dirty_slots_.clear();
    }
}

std::vector<std::shared_ptr<ManagedObject>> Context::fetch(const FetchRequest& request) {
    require_usable();
    const auto& entity = model_.named(request.entity);
    auto query = compiler_.rows(request);
    flush_for(query.tables, query.joins);
    auto records = run_rows(entity.table(), query);
    if (!request.prefetch.empty()) {
        auto related = prefetch(records, request.prefetch);
        // The main context's registry holds records weakly, so prefetched ones that nobody has
        // asked for yet would be gone at once. They are kept here until refresh_after() gets a
        // change set that is not empty, or the context ends.
        if (kind_ == Kind::main) retained_.insert(retained_.end(), related.begin(), related.end());
    }
    return records;
}

// Returns bare row numbers and builds no records. Unlike run_rows() it does not look at the
// registry, so deleted_ plays no part in the result.
std::vector<std::int64_t> Context::fetch_rows(const FetchRequest& request) {
    require_usable();
    auto query = compiler_.ids(request);
    flush_for(query.tables, query.joins);
    auto s = connection_.prepare(query.sql);
    bind_all(s, query.bindings);
    std::vector<std::int64_t> out;
    while (s.step()) out.push_back(s.column_int(0));
    return out;
}

std::vector<ObjectID> Context::fetch_ids(const FetchRequest& request) {
    // Identities carry the root entity's name, so rows of different kinds in one shared table get
    // identities of the same form.
    const std::string& table = model_.named(request.entity).table().root->name();
    std::vector<ObjectID> out;
    for (auto row : fetch_rows(request)) out.push_back(ObjectID{table, row});
    return out;
}

std::int64_t Context::count(const FetchRequest& request) {
    require_usable();
    auto query = compiler_.count(request);
    flush_for(query.tables, query.joins);
    auto s = connection_.prepare(query.sql);
    bind_all(s, query.bindings);
    return s.step() ? s.column_int(0) : 0;
}

namespace {
Value selected_value(const SelectedColumn& column, const Statement& s, int index) {
    if (s.column_is_null(index)) return {};
    // A selected link is returned as the identity of the row it points to, again under the root
    // entity's name, and not as a plain number.
    if (column.link_table) return Value(ObjectID{column.link_table->root->name(), s.column_int(index)});
    return decode_attribute(column.type, s, index);
}
}  // namespace

std::optional<Value> Context::aggregate(const FetchRequest& request, const std::string& key_path, bool largest) {
    require_usable();
    SelectedColumn column;
    // The compiler fills column, which tells selected_value() how to decode the one cell that
    // comes back.
    auto query = compiler_.aggregate(request, key_path, largest, column);
    flush_for(query.tables, query.joins);
    auto s = connection_.prepare(query.sql);
    bind_all(s, query.bindings);
    // The largest or smallest value of no rows is NULL in SQL, which becomes nullopt here.
    if (!s.step() || s.column_is_null(0)) return std::nullopt;
    return selected_value(column, s, 0);
}

std::optional<Value> Context::max(const FetchRequest& request, const std::string& key_path) {
    return aggregate(request, key_path, true);
}

std::optional<Value> Context::min(const FetchRequest& request, const std::string& key_path) {
    return aggregate(request, key_path, false);
}

std::vector<AttributeRow> Context::fetch_attributes(const FetchRequest& request, const std::vector<std::string>& key_paths) {
    auto values = fetch_values(request, key_paths);
    std::vector<AttributeRow> out;
    // fetch_values() returns one flat list, row after row. With 2 key paths and 6 values, rows
    // start at 0, 2 and 4. With no key paths the step would be 0, so the loop is not entered at
    // all.
    for (std::size_t at = 0; at + key_paths.size() <= values.size() && !key_paths.empty(); at += key_paths.size()) {
        AttributeRow row;
        for (std::size_t i = 0; i < key_paths.size(); ++i) row[key_paths[i]] = std::move(values[at + i]);
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<Value> Context::fetch_values(const FetchRequest& request, const std::vector<std::string>& key_paths) {
    require_usable();
    std::vector<SelectedColumn> columns;
    auto query = compiler_.attributes(request, key_paths, columns);
    flush_for(query.tables, query.joins);
    auto s = connection_.prepare(query.sql);
    bind_all(s, query.bindings);
    std::vector<Value> out;
    while (s.step()) {
        for (std::size_t i = 0; i < columns.size(); ++i) out.push_back(selected_value(columns[i], s, static_cast<int>(i)));
    }
    return out;
}

// Returns records in the order of the given rows, with repeated rows repeated. Rows that do not
// exist, are marked deleted or are of another kind than the entity are left out, so the result can
// be shorter than the input and must not be matched to it by position.
std::vector<std::shared_ptr<ManagedObject>> Context::records_for(const EntityDescription& entity,
                                                                 const std::vector<std::int64_t>& rows) {
    require_usable();
    const auto& table = entity.table();
    // Mostly every record is loaded already (a transaction's own lists): then one pass builds the answer.
    {
        std::vector<std::shared_ptr<ManagedObject>> out;
        out.reserve(rows.size());
        std::size_t i = 0;
        for (; i < rows.size(); ++i) {
            if (rows[i] <= 0) continue;
            auto r = registered(table, rows[i]);
            // The first row not loaded ends this pass, and its partial answer is thrown away: the
            // code below builds a new one in the right order.
            if (!r) break;
            if (!r->deleted_ && r->entity().is_kind_of(entity)) out.push_back(std::move(r));
        }
        if (i == rows.size()) return out;
    }
    // Otherwise the rows not loaded are read, and the answer built once they are.
    std::vector<std::int64_t> missing;
    for (auto row : rows) {
        if (row > 0 && !registered(table, row)) missing.push_back(row);
    }
    // A single flush before the batches is enough, since loading the rows queues no new writes.
    flush_for({&table});
    // Keep what is loaded alive until the result is built (the main context holds records weakly).
    std::vector<std::shared_ptr<ManagedObject>> loaded;
    for (std::size_t start = 0; start < missing.size(); start += in_list_chunk_size) {
        std::size_t n = std::min(in_list_chunk_size, missing.size() - start);
        auto s = connection_.prepare(connection_.sql_text(&table, 100 + static_cast<int>(n), [&] {
            return rows_sql(table) + " WHERE t0." + sql_name(id_column) + " IN (" + placeholders(n) + ")";
        }));
        for (std::size_t i = 0; i < n; ++i) s.bind_int(static_cast<int>(i) + 1, missing[start + i]);
        while (s.step()) loaded.push_back(materialize(table, s, 0));
    }
    std::vector<std::shared_ptr<ManagedObject>> out;
    out.reserve(rows.size());
    for (auto row : rows) {
        auto r = registered(table, row);
        if (r && !r->deleted_ && r->entity().is_kind_of(entity)) out.push_back(std::move(r));
    }
    return out;
}

// Sets the same values on many rows. Loaded records take them through set_value_at(), so memory
// and the later UPDATE agree; the others are changed straight in the file without being loaded.
// bulk_values go to the unloaded rows alone. Because a transaction holds its records strongly, a
// row with waiting values is a loaded one and never reaches the direct UPDATE.
void Context::update_rows(const EntityDescription& entity, const std::vector<std::int64_t>& rows,
                          const Assignments& values, const Assignments& bulk_values) {
    require_writable();
    if (!entity.has_table()) throw StoreError(StoreError::invalid_model, "entity " + entity.name() + " has no table");
    const auto& table = entity.table();
    std::vector<std::pair<int, Value>> slots;
    std::vector<std::pair<int, Value>> bulk_slots;
    auto slot_of = [&](const std::string& name) {
        const auto* attribute = entity.attribute(name);
        if (!attribute) throw StoreError(StoreError::unknown_key, entity.name() + " has no attribute " + name);
        return attribute->slot;
    };
    for (const auto& [name, value] : values) slots.emplace_back(slot_of(name), value);
    for (const auto& [name, value] : bulk_values) bulk_slots.emplace_back(slot_of(name), value);
    std::vector<std::int64_t> unloaded;
    for (auto row : rows) {
        if (row <= 0) continue;
        if (auto record = registered(table, row)) {
            if (record->deleted_ || !record->entity().is_kind_of(entity)) continue;
            for (const auto& [slot, value] : slots) record->set_value_at(slot, value);
            continue;
        }
        unloaded.push_back(row);
    }
    if (unloaded.empty() || slots.empty()) return;
    // Sorted so that unique() removes all repeats, not just neighbours: 7, 3, 7 becomes 3, 7. The
    // batches then bind each row once.
    std::sort(unloaded.begin(), unloaded.end());
    unloaded.erase(std::unique(unloaded.begin(), unloaded.end()), unloaded.end());
    // A save hook's own value goes only where the caller set none.
    for (const auto& [slot, value] : bulk_slots) {
        // If the caller sets slot 2 and the bulk values hold slots 2 and 5, slot 5 alone is added.
        // Without this check the UPDATE would name a column twice.
        bool set = std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s.first == slot; });
        if (!set) slots.emplace_back(slot, value);
    }
    // The entity belongs in the key because two entities sharing a table can have different kind
    // filters. The batch size is added below, as the number of placeholders depends on it.
    std::string key = table.name + ":" + entity.name() + ":rows";
    for (const auto& [slot, value] : slots) key += "," + std::to_string(slot);
    for (std::size_t start = 0; start < unloaded.size(); start += in_list_chunk_size) {
        std::size_t n = std::min(in_list_chunk_size, unloaded.size() - start);
        const std::string& sql = connection_.sql_text(key + ":" + std::to_string(n), [&] {
            std::string text = "UPDATE " + sql_name(table.name) + " SET ";
            for (std::size_t k = 0; k < slots.size(); ++k)
                text += (k ? ", " : "") + sql_name(table.columns[static_cast<std::size_t>(slots[k].first)].name) + " = ?";
            text += " WHERE " + sql_name(id_column) + " IN (" + placeholders(n) + ")";
            // A table shared with other entities: only rows of this entity's kinds change.
            const auto& kinds = entity.concrete_kinds();
            if (kinds.size() != table.entities.size()) {
                text += " AND " + sql_name(kind_column) + " IN (";
                for (std::size_t k = 0; k < kinds.size(); ++k) text += (k ? "," : "") + model_literal(kinds[k]);
                text += ")";
            }
            return text;
        });
        auto s = connection_.prepare(sql);
        int index = 1;
        for (const auto& [slot, value] : slots) {
            const auto& column = table.columns[static_cast<std::size_t>(slot)];
            if (column.is_link) throw StoreError(StoreError::wrong_type, column.name + " is a relationship");
            bind_column(s, index++, column, value);
        }
        // The index runs on from the assignments: with 2 slots, the first row number is parameter
        // 3.
        for (std::size_t i = 0; i < n; ++i) s.bind_int(index++, unloaded[start + i]);
        // Reported before the write: a later batch that fails leaves no written row unreported.
        bulk_updated_rows_[&table].insert(unloaded.begin() + static_cast<std::ptrdiff_t>(start),
                                          unloaded.begin() + static_cast<std::ptrdiff_t>(start + n));
        s.run();
    }
}

void Context::after_commit(std::function<void()> work) {
    require_writable();
    after_commit_.push_back(std::move(work));
}

void Context::after_rollback(std::function<void()> work) {
    require_writable();
    after_rollback_.push_back(std::move(work));
}

// Runs rollback work newest first until mark pieces are left, so an inner part can be undone on
// its own. With 5 pieces and a mark of 3, the fifth runs, then the fourth, and three stay queued.
void Context::run_after_rollback(std::size_t mark) {
    while (after_rollback_.size() > mark) {
        auto work = std::move(after_rollback_.back());
        // Removed before it runs, so a piece that throws is not run a second time. Standard
        // exceptions are logged and the remaining pieces still get their turn.
        after_rollback_.pop_back();
        try {
            work();
        } catch (const std::exception& e) {
            log_error(std::string("store rollback work failed: ") + e.what());
        }
    }
}

// Records that a slot got a new value. An untracked change is still written to the file, but on
// its own it neither brings the record to its save hook nor into the change set.
void Context::note_value_change(ManagedObject& record, int slot, bool tracked) {
    mark_dirty(record, slot);
    if (tracked) {
        record.changed_slots_.set(static_cast<std::size_t>(slot));
        mark_record_changed(record);
    }
}

void Context::mark_dirty(ManagedObject& record, int slot) {
    // Set before the early return: a record that is already dirty must still remember each further
    // column that changed, or its UPDATE would leave it out.
    record.dirty_slots_.set(static_cast<std::size_t>(slot));
    if (record.dirty_) return;
    record.dirty_ = true;
    // A record waiting for its INSERT writes every value with it; its table is pending already.
    if (record.unwritten_) return;
    note_pending(&record.entity().table());
    dirty_.push_back(record.shared_from_this());
}

// Returns the rows of a to-many list if they are known to be current. Null means not known, which
// differs from a pointer to an empty list. The pointer leads into the owner's own storage and must
// not be kept across a call that adds a list.
std::vector<std::int64_t>* Context::cached_many(ManagedObject& owner, const RelationshipDescription* rel) const {
    for (auto& list : owner.many_lists_) {
        if (list.relationship != rel) continue;
        if (list.generation == many_generation_) return &list.rows;
        // An out-of-date list is dropped, not kept: a record that lives on (main context) would hold it forever.
        std::vector<std::int64_t>().swap(list.rows);
        return nullptr;
    }
    return nullptr;
}

// Gives the list to fill, emptied if it was out of date. It counts as current from this moment, so
// the caller has to put in the complete rows: cached_many() will trust whatever it holds.
std::vector<std::int64_t>& Context::cache_many(ManagedObject& owner, const RelationshipDescription* rel) const {
    for (auto& list : owner.many_lists_) {
        if (list.relationship != rel) continue;
        if (list.generation != many_generation_) {
            list.generation = many_generation_;
            list.rows.clear();
        }
        return list.rows;
    }
    // A record keeps lists of a few relationships: room for them at once, not one more at a time.
    if (owner.many_lists_.empty()) owner.many_lists_.reserve(4);
    return owner.many_lists_.push_back({rel, many_generation_, {}}), owner.many_lists_.back().rows;
}

void Context::note_many(ManagedObject* owner, const RelationshipDescription* rel, std::int64_t target, bool add) {
    if (!owner || owner->row_ <= 0 || target <= 0 || !rel) return;
    auto* rows = cached_many(*owner, rel);  // in row order, as loaded
    if (!rows) {
        // A list that was never loaded is left alone, because one holding just this target would
        // pass for the whole. For an owner known to have no links, starting from empty is correct.
        if (!known_empty(*owner)) return;
        rows = &cache_many(*owner, rel);
    }
    // Keeps the list sorted and free of repeats. Adding 8 to 3, 7, 9 finds the place of 9 and
    // inserts before it; adding 7 finds it present and changes nothing.
    auto at = std::lower_bound(rows->begin(), rows->end(), target);
    bool present = at != rows->end() && *at == target;
    if (add && !present) rows->insert(at, target);
    if (!add && present) rows->erase(at);
}

// The flag keeps each record in the list once, so its save hook is called once and a change the
// hook makes to its own record does not queue it again.
void Context::mark_record_changed(ManagedObject& record) {
    if (record.changed_) return;
    record.changed_ = true;
    changed_.push_back(record.shared_from_this());
}

// For changes known by row number alone. A loaded record is marked directly; otherwise the number
// is kept, and save() loads the record so that its hook can run.
void Context::mark_changed(const TableDescription& table, std::int64_t row) {
    if (row <= 0) return;
    if (auto r = registered(table, row)) {
        if (!r->deleted_) mark_record_changed(*r);
        return;
    }
    changed_rows_[&table].insert(row);
}

// Runs the save hooks, writes all that is waiting and reports what changed by table. It issues no
// commit and leaves the lists it reads from in place.
ChangeSet Context::save() {
    require_writable();
    // Nothing is written before the save hooks have run: a row changed in the transaction and again by its hook
    // (its update date) is written once. What a hook or the loading below reads is written first as always.
    // Rows changed only through their links get their records loaded so that their save hook runs too.
    auto pending = std::move(changed_rows_);
    changed_rows_.clear();
    for (auto& [table, rows] : pending) {
        std::vector<std::int64_t> list;
        for (auto row : rows) {
            // Rows deleted in this transaction have no record to load and no hook to run.
            if (!deleted_rows_[table].contains(row)) list.push_back(row);
        }
        for (auto& r : records_for(*table->root, list)) mark_record_changed(*r);
    }
    // The list holds each record while its hook may add more to it: no reference of their own is taken.
    for (std::size_t i = 0; i < changed_.size(); ++i) {
        ManagedObject* record = changed_[i].get();
        if (!record->deleted_) record->will_save();
    }
    flush();

    ChangeSet changes;
    // A transaction touches a few tables and many rows, mostly rising: each table's entry is found by its
    // address rather than its name, and a row goes in at the end of its set when it can.
    std::vector<std::pair<const TableDescription*, ChangeSet::Rows*>> entries;
    auto rows_of = [&](const ManagedObject& r) -> ChangeSet::Rows& {
        const auto* table = &r.entity().table();
        for (auto& [known, rows] : entries) {
            if (known == table) return *rows;
        }
        entries.emplace_back(table, &changes.tables[table->name]);
        return *entries.back().second;
    };
    for (auto& r : inserted_) {
        if (r->deleted_) continue;
        auto& inserted = rows_of(*r).inserted;
        inserted.insert(inserted.end(), r->row_);
    }
    for (auto& r : changed_) {
        // A record created here is among the changed ones too, but has already been reported as
        // inserted.
        if (r->deleted_ || r->inserted_) continue;
        auto& updated = rows_of(*r).updated;
        updated.insert(updated.end(), r->row_);
    }
    for (auto& [table, rows] : bulk_updated_rows_) {
        const auto& deleted = deleted_rows_[table];
        // Rows changed by update_rows() have no record in changed_. One that was loaded and
        // changed later may appear in both places, and the set keeps it once.
        auto& updated = changes.tables[table->name].updated;
        for (auto row : rows) {
            if (!deleted.contains(row)) updated.insert(row);
        }
    }
    for (auto& [table, rows] : deleted_rows_) {
        for (auto row : rows) changes.tables[table->name].deleted.insert(row);
    }
    return changes;
}

// Brings a context up to date with changes saved elsewhere. Updated rows are just taken out of the
// registry: the next fetch builds a new record, while anyone holding the old one keeps its old
// values. Deleted ones are also marked, so that holders can tell.
void Context::refresh_after(const ChangeSet& changes) {
    if (!valid_) return;
    for (auto& [name, rows] : changes.tables) {
        const auto* entity = model_.find(name);
        if (!entity || !entity->has_table()) continue;
        const auto* table = &entity->table();
        for (auto row : rows.updated) objects_.erase(table, row);
        for (auto row : rows.deleted) {
            auto* entry = objects_.find(table, row);
            if (!entry) continue;
            if (auto r = entry->weak.lock()) r->deleted_ = true;
            objects_.erase(table, row);
        }
    }
    if (!changes.empty()) {
        forget_all_many();
        // Comes before the sweep below, so that prefetched records held by nobody else have
        // expired by then and their entries go too.
        retained_.clear();
        // A transaction's entries carry an empty weak reference, which counts as expired, so this
        // sweep suits just the main context's entries.
        objects_.erase_if([](const TableDescription&, std::int64_t, const RowRegistry::Entry& entry) {
            return entry.weak.expired();
        });
    }
}

}  // namespace vantor::os
