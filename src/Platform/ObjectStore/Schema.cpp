#include "Schema.h"

#include <algorithm>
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

void ensure_index(Connection& connection, const TableDescription& table, const std::vector<std::string>& columns) {
    std::string name = "idx_" + table.name;
    std::string list;
    for (auto& c : columns) {
        name += "_" + c;
        if (!list.empty()) list += ",";
        list += sql_name(c);
    }
    connection.execute("CREATE INDEX IF NOT EXISTS " + sql_name(name) + " ON " + sql_name(table.name) + "(" + list + ")");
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
    if (table.entities.size() > 1) ensure_index(connection, table, {kind_column});
    for (auto& column : table.columns) {
        if (column.indexed) ensure_index(connection, table, {column.name});
    }
    for (auto& slots : table.composite_indexes) {
        std::vector<std::string> names;
        for (int slot : slots) names.push_back(table.columns[slot].name);
        ensure_index(connection, table, names);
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
