#include "Schema.h"

#include <algorithm>
#include <map>
#include <set>

#include "StoreError.h"

namespace vantor::os {

namespace {
std::string column_sql(const TableDescription::Column& column) {
    std::string sql = sql_name(column.name) + " ";
    if (column.is_link) {
        return sql + "INTEGER REFERENCES " + sql_name(column.link_table->name) + "(" + sql_name(id_column) +
               ") ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED";
    }
    switch (column.type) {
        case AttributeType::int16:
        case AttributeType::int32:
        case AttributeType::int64:
        case AttributeType::boolean: return sql + "INTEGER NOT NULL DEFAULT 0";
        case AttributeType::real: return sql + "REAL NOT NULL DEFAULT 0";
        case AttributeType::decimal:
        case AttributeType::date: return sql + "INTEGER";
        case AttributeType::string: return sql + "TEXT";
        case AttributeType::binary: return sql + "BLOB";
    }
    return sql;
}

std::set<std::string> existing_columns(Connection& connection, const std::string& table) {
    std::set<std::string> names;
    auto s = connection.prepare("SELECT name FROM pragma_table_info(?)");
    s.bind_text(1, table);
    while (s.step()) names.insert(s.column_text(0));
    return names;
}

// The store's own indexes on a table, and whether each is partial.
std::map<std::string, bool> existing_indexes(Connection& connection, const std::string& table) {
    std::map<std::string, bool> indexes;
    auto s = connection.prepare("SELECT name, \"partial\" FROM pragma_index_list(?) WHERE name LIKE 'idx\\_%' ESCAPE '\\'");
    s.bind_text(1, table);
    while (s.step()) indexes[s.column_text(0)] = s.column_int(1) != 0;
    return indexes;
}

std::string index_name(const TableDescription& table, const std::vector<std::string>& columns) {
    std::string name = "idx_" + table.name;
    for (auto& c : columns) name += "_" + c;
    return name;
}

// A partial index leaves out rows whose (single) column is empty. SQLite uses it for "column = ?",
// "column IN (...)" and joins on the column, which is how the store looks links up; a query for records
// whose link "IS NULL" reads the whole table instead. An index of the wrong kind, from an older store, is
// rebuilt as the store opens.
void ensure_index(Connection& connection, const TableDescription& table, const std::vector<std::string>& columns,
                  const std::map<std::string, bool>& present, std::set<std::string>& wanted, bool partial = false) {
    std::string name = index_name(table, columns);
    wanted.insert(name);
    if (auto it = present.find(name); it != present.end()) {
        if (it->second == partial) return;
        connection.execute("DROP INDEX " + sql_name(name));
    }
    std::string list;
    for (auto& c : columns) {
        if (!list.empty()) list += ",";
        list += sql_name(c);
    }
    connection.execute("CREATE INDEX " + sql_name(name) + " ON " + sql_name(table.name) + "(" + list + ")" +
                       (partial ? " WHERE " + list + " IS NOT NULL" : std::string()));
}

void ensure_table(Connection& connection, const TableDescription& table) {
    auto present = existing_columns(connection, table.name);
    if (present.empty()) {
        std::string sql = "CREATE TABLE " + sql_name(table.name) + " (" + sql_name(id_column) +
                          " INTEGER PRIMARY KEY AUTOINCREMENT, " + sql_name(kind_column) + " TEXT NOT NULL";
        for (auto& column : table.columns) sql += ", " + column_sql(column);
        sql += ")";
        connection.execute(sql);
    } else {
        for (auto& column : table.columns) {
            if (!present.contains(column.name)) {
                connection.execute("ALTER TABLE " + sql_name(table.name) + " ADD COLUMN " + column_sql(column));
            }
        }
    }
    auto indexes = existing_indexes(connection, table.name);
    std::set<std::string> wanted;
    if (table.entities.size() > 1) ensure_index(connection, table, {kind_column}, indexes, wanted);
    auto column_of = [&](int slot) -> const TableDescription::Column& { return table.columns[static_cast<std::size_t>(slot)]; };
    for (auto& column : table.columns) {
        if (!column.indexed) continue;
        // An index on more columns that starts with this one serves its lookups; a second one would only
        // cost every insert.
        bool leads_composite = std::any_of(table.composite_indexes.begin(), table.composite_indexes.end(), [&](auto& slots) {
            return slots.size() > 1 && column_of(slots.front()).name == column.name;
        });
        if (leads_composite) continue;
        // Most links of a record are empty (a message's sender, signature or reply), and an index entry for
        // each empty one would only cost inserts.
        ensure_index(connection, table, {column.name}, indexes, wanted, column.is_link);
    }
    for (auto& slots : table.composite_indexes) {
        // A one-column index on an indexed column is that column's own index, made above.
        if (slots.size() == 1 && column_of(slots.front()).indexed) continue;
        std::vector<std::string> names;
        for (int slot : slots) names.push_back(column_of(slot).name);
        ensure_index(connection, table, names, indexes, wanted);
    }
    // The store's indexes that the model no longer asks for (covered by a composite, or no longer looked up)
    // only cost inserts.
    for (auto& [name, partial] : indexes) {
        if (!wanted.contains(name)) connection.execute("DROP INDEX " + sql_name(name));
    }
}

void ensure_join(Connection& connection, const JoinTable& join) {
    connection.execute("CREATE TABLE IF NOT EXISTS " + sql_name(join.name) + " (\"src\" INTEGER NOT NULL REFERENCES " +
                       sql_name(join.source->name) + "(" + sql_name(id_column) +
                       ") ON DELETE CASCADE, \"dst\" INTEGER NOT NULL REFERENCES " + sql_name(join.target->name) + "(" +
                       sql_name(id_column) + ") ON DELETE CASCADE, PRIMARY KEY(\"src\", \"dst\")) WITHOUT ROWID");
    connection.execute("CREATE INDEX IF NOT EXISTS " + sql_name("idx_" + join.name + "_dst") + " ON " + sql_name(join.name) +
                       "(\"dst\", \"src\")");
}
}  // namespace

void prepare_schema(Connection& connection, const Model& model, const std::vector<Migration>& migrations) {
    std::int64_t version = connection.user_version();
    if (version > model.version()) {
        throw StoreError(StoreError::newer_store, "store version " + std::to_string(version) +
                                                      " is newer than this build's " + std::to_string(model.version()));
    }
    SqlTransaction transaction(connection);
    if (version > 0) {
        auto steps = migrations;
        std::sort(steps.begin(), steps.end(), [](auto& a, auto& b) { return a.to_version < b.to_version; });
        for (auto& step : steps) {
            if (step.to_version > version && step.to_version <= model.version() && step.apply) step.apply(connection);
        }
    }
    for (auto& table : model.tables()) ensure_table(connection, table);
    for (auto& join : model.join_tables()) ensure_join(connection, join);
    connection.set_user_version(model.version());
    transaction.commit();
}

}  // namespace vantor::os
