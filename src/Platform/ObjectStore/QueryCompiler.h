#pragma once
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "FetchRequest.h"
#include "Model.h"

namespace vantor::os {

// The key path of a record's own identity, compared with object ids.
inline constexpr const char* self_key = "self";

struct CompiledQuery {
    std::string sql;
    std::vector<Value> bindings;  // in column encoding, in placeholder order
    std::set<const TableDescription*> tables;  // every table the query reads
    std::vector<const JoinTable*> joins;       // and every join table (few: a list, no allocation when none)
};

// One selected value of an attribute query or aggregate.
struct SelectedColumn {
    std::string key_path;
    AttributeType type = AttributeType::int64;
    const TableDescription* link_table = nullptr;  // set when the value is a to-one link
};

// Turns fetch requests into SQL over the model's tables. Every name is looked up in the model (unknown
// names throw StoreError unknown_key) and only model identifiers and "?" placeholders reach the SQL text.
//
// rows, ids and count remember each request's shape (its entity, key paths, operators, order, and which
// values are empty) with the SQL it gave and where each bound value came from: a request of a known shape
// only has its values encoded, without building SQL again.
class QueryCompiler {
public:
    // shapes: where the remembered shapes live (the connection's, so they outlast one transaction); without
    // it, every request is compiled afresh.
    explicit QueryCompiler(const Model& model, std::shared_ptr<void>* shapes = nullptr);

    // Z_ID, Z_KIND and every column of the entity's table, in slot order.
    CompiledQuery rows(const FetchRequest& request) const;
    CompiledQuery ids(const FetchRequest& request) const;
    CompiledQuery count(const FetchRequest& request) const;
    CompiledQuery aggregate(const FetchRequest& request, const std::string& key_path, bool maximum,
                            SelectedColumn& column) const;
    CompiledQuery attributes(const FetchRequest& request, const std::vector<std::string>& key_paths,
                             std::vector<SelectedColumn>& columns) const;

    // How many request shapes are remembered.
    std::size_t shapes_known() const;

    // The condition alone, over alias t0 of the entity's table (for monitors and deletes).
    CompiledQuery where_clause(const FetchRequest& request) const;

    struct Shapes;

private:
    enum class Query : char { rows = 'r', ids = 'i', count = 'c' };
    CompiledQuery remembered(Query query, const FetchRequest& request) const;
    // With a shape, the result is remembered under it.
    CompiledQuery build_query(Query query, const FetchRequest& request, const std::string* shape) const;

    const Model& model_;
    Shapes* shapes_ = nullptr;
    // The select list of rows() per table, built once: record tables have dozens of columns.
    mutable std::unordered_map<const TableDescription*, std::string> row_columns_;
    const std::string& row_columns(const TableDescription& table) const;
};

}  // namespace vantor::os
