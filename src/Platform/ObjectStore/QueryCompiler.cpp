#include "QueryCompiler.h"

#include <map>

#include "Codec.h"
#include "Fold.h"
#include "StoreError.h"

namespace vantor::os {

namespace {

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    for (auto& p : parts) {
        if (p.empty()) throw StoreError(StoreError::unknown_key, "empty segment in key path");
    }
    return parts;
}

std::string id_of(const std::string& alias) { return alias + "." + sql_name(id_column); }
std::string col(const std::string& alias, const std::string& column) { return alias + "." + sql_name(column); }

// Rows of the table that belong to the entity: nothing when every kind of the table qualifies.
std::string kind_filter(const EntityDescription& entity, const std::string& alias, bool include_subentities) {
    const auto& table = entity.table();
    std::vector<std::string> kinds;
    if (include_subentities) {
        kinds = entity.concrete_kinds();
        if (kinds.size() == table.entities.size()) return {};
    } else if (!entity.is_abstract()) {
        kinds = {entity.name()};
        if (table.entities.size() == 1) return {};
    }
    if (kinds.empty()) return "0";
    std::string sql = col(alias, kind_column) + " IN (";
    for (std::size_t i = 0; i < kinds.size(); ++i) sql += (i ? "," : "") + model_literal(kinds[i]);
    return sql + ")";
}

std::string escape_like(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The wildcard pattern of a like comparison: "*" and "?" are wildcards, every other character is itself.
std::string like_pattern(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        if (c == '*') out += '%';
        else if (c == '?') out += '_';
        else {
            if (c == '%' || c == '_' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out;
}

const char* operator_sql(Comparison op) {
    switch (op) {
        case Comparison::equal: return "=";
        case Comparison::not_equal: return "IS NOT";
        case Comparison::less: return "<";
        case Comparison::less_equal: return "<=";
        case Comparison::greater: return ">";
        case Comparison::greater_equal: return ">=";
        default: return "=";
    }
}

struct Builder {
    const Model& model;
    std::vector<Value> binds;
    std::set<const TableDescription*> tables;
    int counter = 0;

    struct Scope {
        std::string joins;
        std::map<std::string, std::pair<std::string, const EntityDescription*>> joined;
    };

    std::string next_alias() { return "t" + std::to_string(++counter); }

    std::string placeholder(Value v) {
        binds.push_back(std::move(v));
        return "?";
    }

    std::pair<std::string, const EntityDescription*> join_to_one(Scope& scope, const std::string& alias,
                                                                  const RelationshipDescription& rel) {
        std::string cache_key = alias + "." + rel.name;
        if (auto it = scope.joined.find(cache_key); it != scope.joined.end()) return it->second;
        std::string target = next_alias();
        const auto& table = rel.target->table();
        tables.insert(&table);
        if (rel.storage == LinkStorage::column_here) {
            scope.joins += " LEFT JOIN " + sql_name(table.name) + " " + target + " ON " + id_of(target) + " = " +
                           col(alias, rel.column);
        } else {
            scope.joins += " LEFT JOIN " + sql_name(table.name) + " " + target + " ON " + col(target, rel.column) +
                           " = " + id_of(alias);
        }
        auto result = std::make_pair(target, rel.target);
        scope.joined[cache_key] = result;
        return result;
    }

    // FROM text and link condition of a to-many relationship's targets from alias.
    struct ManyLink {
        std::string from;
        std::string where;
        std::string target_alias;
    };
    ManyLink many_link(const std::string& alias, const RelationshipDescription& rel) {
        ManyLink link;
        link.target_alias = next_alias();
        const auto& table = rel.target->table();
        tables.insert(&table);
        if (rel.storage == LinkStorage::column_there) {
            link.from = sql_name(table.name) + " " + link.target_alias;
            link.where = col(link.target_alias, rel.column) + " = " + id_of(alias);
        } else {
            std::string j = next_alias();
            const char* mine = rel.join_source ? "src" : "dst";
            const char* theirs = rel.join_source ? "dst" : "src";
            link.from = sql_name(rel.join->name) + " " + j + " JOIN " + sql_name(table.name) + " " + link.target_alias +
                        " ON " + id_of(link.target_alias) + " = " + j + "." + sql_name(theirs);
            link.where = j + "." + sql_name(mine) + " = " + id_of(alias);
        }
        std::string kinds = kind_filter(*rel.target, link.target_alias, true);
        if (!kinds.empty()) link.where += " AND " + kinds;
        return link;
    }

    // A comparison over a key path starting at alias/entity.
    std::string condition(Scope& scope, const std::string& alias, const EntityDescription* entity,
                          const std::vector<std::string>& segments, std::size_t start, const Predicate::Node& node) {
        std::string current = alias;
        for (std::size_t i = start; i < segments.size(); ++i) {
            const std::string& seg = segments[i];
            bool last = i + 1 == segments.size();
            if (seg == "@count") throw StoreError(StoreError::unknown_key, "@count must follow a to-many relationship");
            // The record's own identity (monitors look up the rows a commit changed).
            if (seg == self_key && last && node.kind != Predicate::Node::Kind::count)
                return link_condition(id_of(current), seg, node);
            if (auto* attr = entity->attribute(seg)) {
                if (!last || node.kind == Predicate::Node::Kind::count)
                    throw StoreError(StoreError::unknown_key, "attribute " + seg + " cannot be followed");
                return attribute_condition(col(current, attr->name), *attr, node);
            }
            auto* rel = entity->relationship(seg);
            if (!rel) throw StoreError(StoreError::unknown_key, entity->name() + " has no key " + seg);
            bool count_follows = i + 2 == segments.size() && segments[i + 1] == "@count";
            bool counted = count_follows || (node.kind == Predicate::Node::Kind::count && last);
            if (!rel->to_many()) {
                if (counted) throw StoreError(StoreError::unknown_key, "@count of to-one " + seg);
                if (last) {
                    std::string expr;
                    if (rel->storage == LinkStorage::column_here) {
                        expr = col(current, rel->column);
                    } else {
                        expr = id_of(join_to_one(scope, current, *rel).first);
                    }
                    return link_condition(expr, rel->name, node);
                }
                auto [next, target] = join_to_one(scope, current, *rel);
                current = next;
                entity = target;
                continue;
            }
            ManyLink link = many_link(current, *rel);
            if (counted) {
                return "(SELECT count(*) FROM " + link.from + " WHERE " + link.where + ") " + operator_sql(node.op) +
                       " " + placeholder(node.values.at(0));
            }
            if (last) {
                if (node.op != Comparison::equal && node.op != Comparison::in)
                    throw StoreError(StoreError::unknown_key, "to-many " + seg + " compares only by membership");
                std::string list;
                for (auto& v : node.values) {
                    Value row = encode_link(v, seg);
                    if (row.is_null()) continue;
                    list += (list.empty() ? "" : ",") + placeholder(row);
                }
                if (list.empty()) return "0";
                return "EXISTS (SELECT 1 FROM " + link.from + " WHERE " + link.where + " AND " +
                       id_of(link.target_alias) + " IN (" + list + "))";
            }
            Scope inner;
            std::string from = link.from;
            std::string inner_condition = condition(inner, link.target_alias, rel->target, segments, i + 1, node);
            return "EXISTS (SELECT 1 FROM " + from + inner.joins + " WHERE " + link.where + " AND (" +
                   inner_condition + "))";
        }
        throw StoreError(StoreError::unknown_key, "empty key path");
    }

    std::string link_condition(const std::string& expr, const std::string& name, const Predicate::Node& node) {
        switch (node.op) {
            case Comparison::equal:
            case Comparison::not_equal: {
                Value v = encode_link(node.values.at(0), name);
                if (v.is_null()) return expr + (node.op == Comparison::equal ? " IS NULL" : " IS NOT NULL");
                return expr + " " + operator_sql(node.op) + " " + placeholder(v);
            }
            case Comparison::in:
            case Comparison::not_in: {
                std::string list;
                for (auto& v : node.values) {
                    Value row = encode_link(v, name);
                    if (row.is_null()) continue;
                    list += (list.empty() ? "" : ",") + placeholder(row);
                }
                if (node.op == Comparison::in) return list.empty() ? "0" : expr + " IN (" + list + ")";
                return list.empty() ? "1" : "(" + expr + " IS NULL OR " + expr + " NOT IN (" + list + "))";
            }
            default: throw StoreError(StoreError::unknown_key, "relationship " + name + " compares only by identity");
        }
    }

    std::string attribute_condition(const std::string& column, const AttributeDescription& attr,
                                     const Predicate::Node& node) {
        bool fold = node.options != exact && attr.type == AttributeType::string;
        std::string expr = fold ? "vantor_fold(" + column + ")" : column;
        auto encoded = [&](const Value& v) {
            Value e = encode_attribute(attr.type, v, attr.name);
            if (fold && e.get_if<std::string>()) return Value(fold_text(*e.get_if<std::string>()));
            return e;
        };
        auto text_argument = [&]() {
            auto* text = node.values.at(0).get_if<std::string>();
            if (!text || attr.type != AttributeType::string)
                throw StoreError(StoreError::wrong_type, "text comparison on " + attr.name);
            return fold ? fold_text(*text) : *text;
        };
        switch (node.op) {
            case Comparison::equal:
            case Comparison::not_equal:
            case Comparison::less:
            case Comparison::less_equal:
            case Comparison::greater:
            case Comparison::greater_equal: {
                Value v = encoded(node.values.at(0));
                if (v.is_null()) {
                    if (node.op == Comparison::equal) return column + " IS NULL";
                    if (node.op == Comparison::not_equal) return column + " IS NOT NULL";
                    return "0";
                }
                return expr + " " + operator_sql(node.op) + " " + placeholder(std::move(v));
            }
            case Comparison::in:
            case Comparison::not_in: {
                std::string list;
                for (auto& raw : node.values) {
                    Value v = encoded(raw);
                    if (v.is_null()) continue;
                    list += (list.empty() ? "" : ",") + placeholder(std::move(v));
                }
                if (node.op == Comparison::in) return list.empty() ? "0" : expr + " IN (" + list + ")";
                return list.empty() ? "1" : "(" + column + " IS NULL OR " + expr + " NOT IN (" + list + "))";
            }
            case Comparison::contains:
                return "instr(" + expr + ", " + placeholder(Value(text_argument())) + ") > 0";
            case Comparison::begins_with:
                return expr + " LIKE " + placeholder(Value(escape_like(text_argument()) + "%")) + " ESCAPE '\\'";
            case Comparison::ends_with:
                return expr + " LIKE " + placeholder(Value("%" + escape_like(text_argument()))) + " ESCAPE '\\'";
            case Comparison::like:
                return expr + " LIKE " + placeholder(Value(like_pattern(text_argument()))) + " ESCAPE '\\'";
        }
        return "0";
    }

    std::string predicate(Scope& scope, const EntityDescription& entity, const Predicate& p) {
        const auto& node = p.node();
        switch (node.kind) {
            case Predicate::Node::Kind::constant: return node.constant ? "1" : "0";
            case Predicate::Node::Kind::compare:
            case Predicate::Node::Kind::count:
                return "(" + condition(scope, "t0", &entity, split_path(node.key_path), 0, node) + ")";
            case Predicate::Node::Kind::all_of:
            case Predicate::Node::Kind::any_of: {
                std::string glue = node.kind == Predicate::Node::Kind::all_of ? " AND " : " OR ";
                std::string sql;
                for (auto& child : node.children) sql += (sql.empty() ? "" : glue) + predicate(scope, entity, child);
                return "(" + sql + ")";
            }
            case Predicate::Node::Kind::negate: return "(NOT " + predicate(scope, entity, node.children.at(0)) + ")";
        }
        return "1";
    }

    // A to-one path ending in an attribute or link, as a column expression of the top scope.
    std::string value_path(Scope& scope, const EntityDescription& entity, const std::string& path, SelectedColumn* out) {
        if (path == self_key) {
            if (out) *out = SelectedColumn{path, AttributeType::int64, &entity.table()};
            return id_of("t0");
        }
        auto segments = split_path(path);
        std::string alias = "t0";
        const EntityDescription* current = &entity;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            bool last = i + 1 == segments.size();
            if (auto* attr = current->attribute(segments[i])) {
                if (!last) throw StoreError(StoreError::unknown_key, "attribute " + segments[i] + " cannot be followed");
                if (out) *out = SelectedColumn{path, attr->type, nullptr};
                return col(alias, attr->name);
            }
            auto* rel = current->relationship(segments[i]);
            if (!rel || rel->to_many())
                throw StoreError(StoreError::unknown_key, "no to-one key " + segments[i] + " in " + current->name());
            if (last) {
                if (out) *out = SelectedColumn{path, AttributeType::int64, &rel->target->table()};
                if (rel->storage == LinkStorage::column_here) return col(alias, rel->column);
                return id_of(join_to_one(scope, alias, *rel).first);
            }
            auto [next, target] = join_to_one(scope, alias, *rel);
            alias = next;
            current = target;
        }
        throw StoreError(StoreError::unknown_key, "empty key path");
    }
};

struct Parts {
    std::string from;
    std::string where;
    std::string order;
};

const EntityDescription& entity_of(const Model& model, const FetchRequest& request) {
    const auto& entity = model.named(request.entity);
    if (!entity.has_table()) throw StoreError(StoreError::unknown_key, "entity " + entity.name() + " has no rows");
    return entity;
}

Parts build(Builder& b, Builder::Scope& scope, const EntityDescription& entity, const FetchRequest& request,
            bool with_order) {
    Parts parts;
    b.tables.insert(&entity.table());
    std::string where = b.predicate(scope, entity, request.predicate);
    std::string kinds = kind_filter(entity, "t0", request.include_subentities);
    if (!kinds.empty()) where = kinds + " AND " + where;
    parts.where = where;
    if (with_order) {
        for (auto& s : request.sort) {
            parts.order += (parts.order.empty() ? "" : ", ") + b.value_path(scope, entity, s.key_path, nullptr) +
                           (s.ascending ? " ASC" : " DESC");
        }
        parts.order += (parts.order.empty() ? "" : ", ") + id_of("t0") + " ASC";
    }
    parts.from = sql_name(entity.table().name) + " t0" + scope.joins;
    return parts;
}

void add_limit(Builder& b, std::string& sql, const FetchRequest& request) {
    if (request.limit || request.offset > 0) {
        sql += " LIMIT " + b.placeholder(Value(request.limit.value_or(-1)));
        sql += " OFFSET " + b.placeholder(Value(request.offset));
    }
}

}  // namespace

const std::string& QueryCompiler::row_columns(const TableDescription& table) const {
    auto [it, fresh] = row_columns_.try_emplace(&table);
    if (fresh) {
        it->second = "SELECT " + id_of("t0") + ", " + col("t0", kind_column);
        for (auto& column : table.columns) it->second += ", " + col("t0", column.name);
    }
    return it->second;
}

CompiledQuery QueryCompiler::rows(const FetchRequest& request) const {
    const auto& entity = entity_of(model_, request);
    Builder b{model_, {}, {}, 0};
    Builder::Scope scope;
    Parts parts = build(b, scope, entity, request, true);
    std::string sql = row_columns(entity.table()) + " FROM " + parts.from + " WHERE " + parts.where + " ORDER BY " + parts.order;
    add_limit(b, sql, request);
    return {std::move(sql), std::move(b.binds), std::move(b.tables)};
}

CompiledQuery QueryCompiler::ids(const FetchRequest& request) const {
    const auto& entity = entity_of(model_, request);
    Builder b{model_, {}, {}, 0};
    Builder::Scope scope;
    Parts parts = build(b, scope, entity, request, true);
    std::string sql = "SELECT " + id_of("t0") + " FROM " + parts.from + " WHERE " + parts.where + " ORDER BY " + parts.order;
    add_limit(b, sql, request);
    return {std::move(sql), std::move(b.binds), std::move(b.tables)};
}

CompiledQuery QueryCompiler::count(const FetchRequest& request) const {
    const auto& entity = entity_of(model_, request);
    Builder b{model_, {}, {}, 0};
    Builder::Scope scope;
    Parts parts = build(b, scope, entity, request, request.limit.has_value() || request.offset > 0);
    std::string sql;
    if (request.limit || request.offset > 0) {
        std::string inner = "SELECT 1 FROM " + parts.from + " WHERE " + parts.where + " ORDER BY " + parts.order;
        add_limit(b, inner, request);
        sql = "SELECT count(*) FROM (" + inner + ")";
    } else {
        sql = "SELECT count(*) FROM " + parts.from + " WHERE " + parts.where;
    }
    return {std::move(sql), std::move(b.binds), std::move(b.tables)};
}

CompiledQuery QueryCompiler::aggregate(const FetchRequest& request, const std::string& key_path, bool maximum,
                                       SelectedColumn& column) const {
    const auto& entity = entity_of(model_, request);
    Builder b{model_, {}, {}, 0};
    Builder::Scope scope;
    Parts parts = build(b, scope, entity, request, false);
    std::string expr = b.value_path(scope, entity, key_path, &column);
    parts.from = sql_name(entity.table().name) + " t0" + scope.joins;
    std::string sql = std::string("SELECT ") + (maximum ? "max(" : "min(") + expr + ") FROM " + parts.from +
                      " WHERE " + parts.where;
    return {std::move(sql), std::move(b.binds), std::move(b.tables)};
}

CompiledQuery QueryCompiler::attributes(const FetchRequest& request, const std::vector<std::string>& key_paths,
                                        std::vector<SelectedColumn>& columns) const {
    const auto& entity = entity_of(model_, request);
    Builder b{model_, {}, {}, 0};
    Builder::Scope scope;
    // Selected paths first: their joins must exist before FROM is written, and they bind nothing.
    std::string select;
    columns.clear();
    for (auto& path : key_paths) {
        SelectedColumn c;
        select += (select.empty() ? "" : ", ") + b.value_path(scope, entity, path, &c);
        columns.push_back(c);
    }
    Parts parts = build(b, scope, entity, request, true);
    std::string sql = "SELECT " + select + " FROM " + parts.from + " WHERE " + parts.where + " ORDER BY " + parts.order;
    add_limit(b, sql, request);
    return {std::move(sql), std::move(b.binds), std::move(b.tables)};
}

CompiledQuery QueryCompiler::where_clause(const FetchRequest& request) const {
    const auto& entity = entity_of(model_, request);
    Builder b{model_, {}, {}, 0};
    Builder::Scope scope;
    Parts parts = build(b, scope, entity, request, false);
    return {"FROM " + parts.from + " WHERE " + parts.where, std::move(b.binds), std::move(b.tables)};
}

}  // namespace vantor::os
