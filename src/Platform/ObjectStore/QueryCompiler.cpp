/*
 * Turns a fetch request into SQL text with positional parameters, plus the tables and join tables
 * it reads. A Builder walks the predicate tree, resolves key paths against the model, and collects
 * joins in a Scope while it writes conditions. Parameters are positional, so the text has to be
 * put together in the order in which values are bound. For rows, ids and count the compiler can
 * also remember the SQL under a key describing the request's shape. A later request of the same
 * shape skips the building and has its own values encoded by the stored recipe.
 */
#include "QueryCompiler.h"

#include <algorithm>
#include <map>

#include "Codec.h"
#include "Fold.h"
#include "StoreError.h"

namespace vantor::os {

namespace query_shape {

// How one bound value is made from a value of the request, so that a remembered shape makes it again.
struct Binding {
    enum class Mode : std::uint8_t { raw, attribute, link, contains, begins_with, ends_with, like, limit, offset };
    Mode mode = Mode::raw;
    AttributeType type = AttributeType::int64;
    bool fold = false;
    int leaf = -1;   // the comparison's place among the request's comparisons, depth first
    int value = 0;   // the value's place in that comparison
    std::string name;  // the key, for errors
};

// A finished query without its values. It points to tables and join tables of the model, so it
// must not outlive that model.
struct Shape {
    std::string sql;
    std::set<const TableDescription*> tables;
    std::vector<const JoinTable*> joins;
    std::vector<Binding> bindings;
};

}  // namespace query_shape

// Remembered queries by shape key. The key holds names and no model, so one cache must serve a
// single model.
struct QueryCompiler::Shapes {
    std::unordered_map<std::string, query_shape::Shape> known;
    // Requests with long value lists make many shapes: past this many, the remembered ones are dropped.
    static constexpr std::size_t limit = 512;
};

namespace {

using query_shape::Binding;

// "folder.account" gives two segments. An empty path gives one empty segment and "a..b" an empty
// one in the middle; both throw, so callers receive at least one segment and none that is empty.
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
    // Several entities can share one table, and the kind column tells their rows apart. If the
    // table holds three kinds and the request covers two, the result is an IN list of those two.
    const auto& table = entity.table();
    std::vector<std::string> kinds;
    if (include_subentities) {
        kinds = entity.concrete_kinds();
        if (kinds.size() == table.entities.size()) return {};
    } else if (!entity.is_abstract()) {
        kinds = {entity.name()};
        if (table.entities.size() == 1) return {};
    }
    // An abstract entity asked for without its subentities has no rows of its own, so the
    // condition is constantly false.
    if (kinds.empty()) return "0";
    std::string sql = col(alias, kind_column) + " IN (";
    for (std::size_t i = 0; i < kinds.size(); ++i) sql += (i ? "," : "") + model_literal(kinds[i]);
    return sql + ")";
}

// Makes the text literal inside a LIKE pattern whose escape character is the backslash: 50%_a
// becomes 50\%\_a. The SQL that uses it has to carry the matching ESCAPE clause.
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

// Encodes a request value the way its binding says. Both the first build of a query and a later
// use of its remembered shape come through here, so the two bind equal values for equal input and
// throw the same errors for wrong types.
Value make_value(const Binding& b, const Value& raw) {
    switch (b.mode) {
        case Binding::Mode::raw:
        case Binding::Mode::limit:
        case Binding::Mode::offset: return raw;
        case Binding::Mode::attribute: {
            Value e = encode_attribute(b.type, raw, b.name);
            // The column side is wrapped in the folding function when fold is set, so the value
            // has to be folded as well or the two would not meet.
            if (b.fold && e.get_if<std::string>()) return Value(fold_text(*e.get_if<std::string>()));
            return e;
        }
        case Binding::Mode::link: return encode_link(raw, b.name);
        default: break;
    }
    auto* text = raw.get_if<std::string>();
    if (!text || b.type != AttributeType::string) throw StoreError(StoreError::wrong_type, "text comparison on " + b.name);
    // Folding comes before escaping and before the added wildcards, so begins_with on 50% binds
    // 50\%%: an escaped percent sign followed by a real wildcard.
    std::string t = b.fold ? fold_text(*text) : *text;
    switch (b.mode) {
        case Binding::Mode::begins_with: return Value(escape_like(t) + "%");
        case Binding::Mode::ends_with: return Value("%" + escape_like(t));
        case Binding::Mode::like: return Value(like_pattern(t));
        // This is contains. It is compiled to instr, which knows no wildcards, so the text goes in
        // unescaped.
        default: return Value(std::move(t));
    }
}

// A request's shape: everything its SQL depends on, its values only as far as they are empty or not.
char value_flag(const Value& v) {
    if (v.is_null()) return 'n';
    if (auto id = v.get_if<ObjectID>()) return id->row > 0 ? 'v' : 'o';
    if (auto i = v.get_if<std::int64_t>()) return *i > 0 ? 'v' : 'z';
    return 'v';
}

// Appends the tree to the shape key. A comparison of "account" with a list of two positive
// integers gives C, g for in, 0 for no options, the path, a zero byte, then vv and a closing
// bracket. A list of three gives vvv and so another shape, as its SQL has one more placeholder.
void describe(std::string& out, const Predicate::Node& node) {
    using Kind = Predicate::Node::Kind;
    switch (node.kind) {
        case Kind::constant: out += node.constant ? 'T' : 'F'; return;
        case Kind::compare:
        case Kind::count:
            out += node.kind == Kind::compare ? 'C' : 'K';
            out += static_cast<char>('a' + static_cast<int>(node.op));
            out += static_cast<char>('0' + node.options);
            out += node.key_path;
            out += '\0';
            for (auto& v : node.values) out += value_flag(v);
            out += ')';
            return;
        case Kind::all_of:
        case Kind::any_of:
            out += node.kind == Kind::all_of ? '&' : '|';
            for (auto& child : node.children) describe(out, child.node());
            out += ')';
            return;
        case Kind::negate:
            out += '!';
            describe(out, node.children.at(0).node());
            return;
    }
}

// Lists comparisons and counts depth first, left to right. Builder::predicate numbers them in the
// same order, and the stored leaf indexes rely on that; change one walk and the other must follow.
void collect_leaves(const Predicate::Node& node, std::vector<const Predicate::Node*>& out) {
    using Kind = Predicate::Node::Kind;
    if (node.kind == Kind::compare || node.kind == Kind::count) out.push_back(&node);
    for (auto& child : node.children) collect_leaves(child.node(), out);
}

const char* operator_sql(Comparison op) {
    switch (op) {
        case Comparison::equal: return "=";
        // IS NOT treats null as an ordinary value, so a row whose column is null counts as
        // different from the given value. With <> the result would be null and the row would be
        // lost.
        case Comparison::not_equal: return "IS NOT";
        case Comparison::less: return "<";
        case Comparison::less_equal: return "<=";
        case Comparison::greater: return ">";
        case Comparison::greater_equal: return ">=";
        default: return "=";
    }
}

// The state of one compilation. binds and recipe grow together, one entry for each placeholder
// written, while counter runs across all scopes so that generated aliases do not collide.
struct Builder {
    explicit Builder(const Model& m) : model(m) {}
    const Model& model;
    std::vector<Value> binds;
    std::set<const TableDescription*> tables;
    std::vector<const JoinTable*> joins;
    int counter = 0;
    int leaf = -1;    // the comparison being compiled
    int leaves = 0;
    std::vector<Binding> recipe;

    // The joins of one SELECT. A subquery gets a fresh Scope, since its joins belong in its own
    // FROM.
    struct Scope {
        std::string joins;
        std::map<std::string, std::pair<std::string, const EntityDescription*>> joined;
    };

    // The first alias is t1; t0 is kept for the table of the requested entity.
    std::string next_alias() { return "t" + std::to_string(++counter); }

    // Each bound value with how it was made (b.value set by the caller).
    std::string placeholder(Value v, Binding b) {
        binds.push_back(std::move(v));
        // Callers leave the leaf at -1 and it is filled in here, from the comparison being
        // compiled. For limit and offset it has no meaning, as their values come from the request
        // itself.
        b.leaf = leaf;
        recipe.push_back(std::move(b));
        return "?";
    }
    // The index is the value's place in the request, not in the SQL list. With a null first and
    // two links after it, the two placeholders carry 1 and 2.
    static Binding link_binding(const std::string& name, int value) {
        return Binding{Binding::Mode::link, AttributeType::int64, false, -1, value, name};
    }

    // Follows a to-one relationship by joining its target table, and returns the alias and entity
    // to go on from.
    std::pair<std::string, const EntityDescription*> join_to_one(Scope& scope, const std::string& alias,
                                                                  const RelationshipDescription& rel) {
        std::string cache_key = alias + "." + rel.name;
        // Two conditions or sort keys through the same relationship share one join instead of
        // adding the table twice.
        if (auto it = scope.joined.find(cache_key); it != scope.joined.end()) return it->second;
        std::string target = next_alias();
        const auto& table = rel.target->table();
        tables.insert(&table);
        if (rel.storage == LinkStorage::column_here) {
            // A LEFT JOIN keeps rows whose link is empty. An inner join would drop them from the
            // whole query, although another branch of an OR might match them or they need only be
            // sorted.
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
    // The text is meant for a subquery: from goes after its FROM, and where ties its rows to the
    // outer row through alias.
    ManyLink many_link(const std::string& alias, const RelationshipDescription& rel) {
        ManyLink link;
        link.target_alias = next_alias();
        const auto& table = rel.target->table();
        tables.insert(&table);
        if (rel.storage == LinkStorage::column_there) {
            link.from = sql_name(table.name) + " " + link.target_alias;
            link.where = col(link.target_alias, rel.column) + " = " + id_of(alias);
        } else {
            // The target took its alias first, so from t0 the target is t1 and the join table t2.
            // If this side is the source, the text reads: join table t2 joined to t1 on t1's id =
            // t2.dst, where t2.src is t0's id.
            std::string j = next_alias();
            if (std::find(joins.begin(), joins.end(), rel.join) == joins.end()) joins.push_back(rel.join);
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
            // A count can be asked for in two ways, by a path ending in @count or by a count node
            // whose last segment is the relationship itself. Both lead to the same subquery.
            bool count_follows = i + 2 == segments.size() && segments[i + 1] == "@count";
            bool counted = count_follows || (node.kind == Predicate::Node::Kind::count && last);
            if (!rel->to_many()) {
                if (counted) throw StoreError(StoreError::unknown_key, "@count of to-one " + seg);
                if (last) {
                    std::string expr;
                    if (rel->storage == LinkStorage::column_here) {
                        expr = col(current, rel->column);
                    } else {
                        // The link column sits in the other table here, so that table has to be
                        // joined to learn the id. A row without a partner gets a null id from the
                        // LEFT JOIN, which lets IS NULL work as it does for a local column.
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
                // The number is bound as it is, with a raw binding. No encoding applies, because
                // it is compared with a count and not with a stored column.
                return "(SELECT count(*) FROM " + link.from + " WHERE " + link.where + ") " + operator_sql(node.op) +
                       " " + placeholder(node.values.at(0), Binding{});
            }
            if (last) {
                if (node.op != Comparison::equal && node.op != Comparison::in)
                    throw StoreError(StoreError::unknown_key, "to-many " + seg + " compares only by membership");
                std::string list;
                for (std::size_t i = 0; i < node.values.size(); ++i) {
                    Value row = encode_link(node.values[i], seg);
                    // Null links are skipped, and if none is left the condition is false: no
                    // member can equal a missing record.
                    if (row.is_null()) continue;
                    list += (list.empty() ? "" : ",") + placeholder(row, link_binding(seg, static_cast<int>(i)));
                }
                if (list.empty()) return "0";
                return "EXISTS (SELECT 1 FROM " + link.from + " WHERE " + link.where + " AND " +
                       id_of(link.target_alias) + " IN (" + list + "))";
            }
            // The rest of the path is compiled inside the subquery, starting at the target. For
            // "folders.account.name" with folders to-many, the join to account lands in the
            // EXISTS, and the row matches as soon as one folder satisfies the comparison.
            Scope inner;
            std::string from = link.from;
            std::string inner_condition = condition(inner, link.target_alias, rel->target, segments, i + 1, node);
            return "EXISTS (SELECT 1 FROM " + from + inner.joins + " WHERE " + link.where + " AND (" +
                   inner_condition + "))";
        }
        throw StoreError(StoreError::unknown_key, "empty key path");
    }

    // Compares a row id expression with links. Ordering and text comparisons make no sense for
    // identities and throw.
    std::string link_condition(const std::string& expr, const std::string& name, const Predicate::Node& node) {
        switch (node.op) {
            case Comparison::equal:
            case Comparison::not_equal: {
                Value v = encode_link(node.values.at(0), name);
                if (v.is_null()) return expr + (node.op == Comparison::equal ? " IS NULL" : " IS NOT NULL");
                return expr + " " + operator_sql(node.op) + " " + placeholder(v, link_binding(name, 0));
            }
            case Comparison::in:
            case Comparison::not_in: {
                std::string list;
                for (std::size_t i = 0; i < node.values.size(); ++i) {
                    Value row = encode_link(node.values[i], name);
                    if (row.is_null()) continue;
                    list += (list.empty() ? "" : ",") + placeholder(row, link_binding(name, static_cast<int>(i)));
                }
                if (node.op == Comparison::in) return list.empty() ? "0" : expr + " IN (" + list + ")";
                // SQL gives null for a null column tested with NOT IN, which would hide the row;
                // the IS NULL branch keeps it, in line with not_equal. An empty list excludes
                // nothing, hence the constant 1.
                return list.empty() ? "1" : "(" + expr + " IS NULL OR " + expr + " NOT IN (" + list + "))";
            }
            default: throw StoreError(StoreError::unknown_key, "relationship " + name + " compares only by identity");
        }
    }

    std::string attribute_condition(const std::string& column, const AttributeDescription& attr,
                                     const Predicate::Node& node) {
        // Folding applies to text alone. For other types the options are ignored and the column is
        // compared directly, without the function call.
        bool fold = node.options != exact && attr.type == AttributeType::string;
        std::string expr = fold ? "vantor_fold(" + column + ")" : column;
        auto binding = [&](Binding::Mode mode, std::size_t value) {
            return Binding{mode, attr.type, fold, -1, static_cast<int>(value), attr.name};
        };
        // Text comparisons take one value, so the binding refers to place 0. make_value throws
        // unless the attribute and the value are both text.
        auto text = [&](Binding::Mode mode) {
            auto b = binding(mode, 0);
            Value v = make_value(b, node.values.at(0));
            return placeholder(std::move(v), std::move(b));
        };
        switch (node.op) {
            case Comparison::equal:
            case Comparison::not_equal:
            case Comparison::less:
            case Comparison::less_equal:
            case Comparison::greater:
            case Comparison::greater_equal: {
                auto b = binding(Binding::Mode::attribute, 0);
                Value v = make_value(b, node.values.at(0));
                if (v.is_null()) {
                    // The null tests use the bare column and bind nothing. For the ordering
                    // operators a null matches no row, so they become a constant 0.
                    if (node.op == Comparison::equal) return column + " IS NULL";
                    if (node.op == Comparison::not_equal) return column + " IS NOT NULL";
                    return "0";
                }
                return expr + " " + operator_sql(node.op) + " " + placeholder(std::move(v), std::move(b));
            }
            case Comparison::in:
            case Comparison::not_in: {
                std::string list;
                for (std::size_t i = 0; i < node.values.size(); ++i) {
                    auto b = binding(Binding::Mode::attribute, i);
                    Value v = make_value(b, node.values[i]);
                    // A null inside NOT IN would make the test null for values that are not in the
                    // list, so nulls are dropped. In the list 5, null, 9 the two placeholders keep
                    // the places 0 and 2.
                    if (v.is_null()) continue;
                    list += (list.empty() ? "" : ",") + placeholder(std::move(v), std::move(b));
                }
                if (node.op == Comparison::in) return list.empty() ? "0" : expr + " IN (" + list + ")";
                return list.empty() ? "1" : "(" + column + " IS NULL OR " + expr + " NOT IN (" + list + "))";
            }
            // instr returns the position counted from 1, and 0 when the text is not found.
            case Comparison::contains: return "instr(" + expr + ", " + text(Binding::Mode::contains) + ") > 0";
            case Comparison::begins_with: return expr + " LIKE " + text(Binding::Mode::begins_with) + " ESCAPE '\\'";
            case Comparison::ends_with: return expr + " LIKE " + text(Binding::Mode::ends_with) + " ESCAPE '\\'";
            case Comparison::like: return expr + " LIKE " + text(Binding::Mode::like) + " ESCAPE '\\'";
        }
        return "0";
    }

    // Compound results are bracketed and constants are a single digit, so callers can join them
    // with AND without regard to precedence. The scope collects the joins that have to be in FROM
    // before this text can run.
    std::string predicate(Scope& scope, const EntityDescription& entity, const Predicate& p) {
        const auto& node = p.node();
        switch (node.kind) {
            case Predicate::Node::Kind::constant: return node.constant ? "1" : "0";
            case Predicate::Node::Kind::compare:
            case Predicate::Node::Kind::count:
                // Numbers the comparison before compiling it, so that every placeholder written
                // for it carries that number.
                leaf = leaves++;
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
            // The last field of the description is the table an id refers to: this entity's own
            // for the identity, the target's for a link, and null for an attribute.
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
            // A to-many step would yield several values for one row, which a sort key, group key
            // or selected column cannot take.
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

// Writes the parts shared by the queries: FROM with its joins, WHERE and, if wanted, ORDER BY.
// Limit and offset are left to add_limit, as their placeholders come last in the text.
Parts build(Builder& b, Builder::Scope& scope, const EntityDescription& entity, const FetchRequest& request,
            bool with_order) {
    Parts parts;
    b.tables.insert(&entity.table());
    std::string where = b.predicate(scope, entity, request.predicate);
    std::string kinds = kind_filter(entity, "t0", request.include_subentities);
    if (!kinds.empty()) where = kinds + " AND " + where;
    if (!request.unique_by.empty()) {
        // The same filter again in a subquery of its own (its t0 shadows ours), binding its values a second
        // time in the same order, so a cached shape rebinds both.
        Builder::Scope inner;
        // Of the rows that agree on this path, the one with the smallest id stays: if rows 3 and 5
        // have the same value, 3 is kept. GROUP BY puts nulls in one group, so rows without a
        // value also shrink to one.
        std::string group = b.value_path(inner, entity, request.unique_by, nullptr);
        // The numbering starts over because this is the same predicate a second time. Without the
        // reset its placeholders would point past the request's comparisons when a remembered
        // shape is filled.
        b.leaves = 0;
        std::string inner_where = b.predicate(inner, entity, request.predicate);
        if (!kinds.empty()) inner_where = kinds + " AND " + inner_where;
        where += " AND " + id_of("t0") + " IN (SELECT min(" + id_of("t0") + ") FROM " + sql_name(entity.table().name) +
                 " t0" + inner.joins + " WHERE " + inner_where + " GROUP BY " + group + ")";
    }
    parts.where = where;
    if (with_order) {
        for (auto& s : request.sort) {
            parts.order += (parts.order.empty() ? "" : ", ") + b.value_path(scope, entity, s.key_path, nullptr) +
                           (s.ascending ? " ASC" : " DESC");
        }
        // The id settles ties, so the order is the same from one run to the next and pages cut by
        // limit and offset neither overlap nor skip rows while the data is unchanged.
        parts.order += (parts.order.empty() ? "" : ", ") + id_of("t0") + " ASC";
    }
    // Written last, since the sort keys above may have added joins to the scope.
    parts.from = sql_name(entity.table().name) + " t0" + scope.joins;
    return parts;
}

void add_limit(Builder& b, std::string& sql, const FetchRequest& request) {
    if (request.limit || request.offset > 0) {
        // SQLite allows OFFSET only after LIMIT, so an offset alone is given the limit -1, which
        // SQLite takes as no limit. Both numbers are bound and stay out of the shape key, which
        // lets all pages of a list share one SQL text.
        sql += " LIMIT " + b.placeholder(Value(request.limit.value_or(-1)), Binding{Binding::Mode::limit, AttributeType::int64, false, -1, 0, {}});
        sql += " OFFSET " + b.placeholder(Value(request.offset), Binding{Binding::Mode::offset, AttributeType::int64, false, -1, 0, {}});
    }
}

}  // namespace

// The list is written once for each table and kept. The id and the kind come first and the table's
// columns follow in model order, so code that reads rows by position depends on this order.
const std::string& QueryCompiler::row_columns(const TableDescription& table) const {
    auto [it, fresh] = row_columns_.try_emplace(&table);
    if (fresh) {
        it->second = "SELECT " + id_of("t0") + ", " + col("t0", kind_column);
        for (auto& column : table.columns) it->second += ", " + col("t0", column.name);
    }
    return it->second;
}

// The caller owns the cache through an opaque pointer and can pass it to one compiler after
// another. This object keeps a plain pointer into it, so the cache must outlive the compiler. A
// filled slot must have been filled here, as the cast back is unchecked. With null nothing is
// remembered.
QueryCompiler::QueryCompiler(const Model& model, std::shared_ptr<void>* shapes) : model_(model) {
    if (!shapes) return;
    if (!*shapes) *shapes = std::make_shared<Shapes>();
    shapes_ = static_cast<Shapes*>(shapes->get());
}

std::size_t QueryCompiler::shapes_known() const { return shapes_ ? shapes_->known.size() : 0; }

CompiledQuery QueryCompiler::rows(const FetchRequest& request) const { return remembered(Query::rows, request); }
CompiledQuery QueryCompiler::ids(const FetchRequest& request) const { return remembered(Query::ids, request); }
CompiledQuery QueryCompiler::count(const FetchRequest& request) const { return remembered(Query::count, request); }

// Builds the key out of everything that changes the SQL: the kind of query, entity, subentities,
// sort, presence of a limit, grouping path and predicate. On a miss the query is built and stored
// under that key.
CompiledQuery QueryCompiler::remembered(Query query, const FetchRequest& request) const {
    if (!shapes_) return build_query(query, request, nullptr);
    std::string shape;
    shape += static_cast<char>(query);
    shape += request.entity;
    shape += '\0';
    shape += request.include_subentities ? 's' : 'x';
    shape += 'S';
    for (auto& s : request.sort) {
        shape += s.key_path;
        shape += '\0';
        shape += s.ascending ? '+' : '-';
    }
    shape += request.limit || request.offset > 0 ? 'L' : '-';
    shape += request.unique_by;
    shape += '\0';
    describe(shape, request.predicate.node());
    auto it = shapes_->known.find(shape);
    if (it == shapes_->known.end()) return build_query(query, request, &shape);

    const auto& known = it->second;
    // On a hit no name is looked up in the model. The comparisons of this request are listed
    // afresh, and each stored binding picks its value by comparison and place.
    std::vector<const Predicate::Node*> leaves;
    collect_leaves(request.predicate.node(), leaves);
    CompiledQuery out{known.sql, {}, known.tables, known.joins};
    out.bindings.reserve(known.bindings.size());
    for (auto& b : known.bindings) {
        if (b.mode == Binding::Mode::limit) out.bindings.emplace_back(request.limit.value_or(-1));
        else if (b.mode == Binding::Mode::offset) out.bindings.emplace_back(request.offset);
        else out.bindings.push_back(make_value(b, leaves.at(static_cast<std::size_t>(b.leaf))->values.at(static_cast<std::size_t>(b.value))));
    }
    return out;
}

CompiledQuery QueryCompiler::build_query(Query query, const FetchRequest& request, const std::string* shape) const {
    const auto& entity = entity_of(model_, request);
    Builder b(model_);
    Builder::Scope scope;
    bool limited = request.limit.has_value() || request.offset > 0;
    // A plain count needs no order, and leaving it out also saves the joins that sort keys would
    // bring in.
    Parts parts = build(b, scope, entity, request, query != Query::count || limited);
    std::string sql;
    switch (query) {
        case Query::rows:
            sql = row_columns(entity.table()) + " FROM " + parts.from + " WHERE " + parts.where + " ORDER BY " + parts.order;
            add_limit(b, sql, request);
            break;
        case Query::ids:
            sql = "SELECT " + id_of("t0") + " FROM " + parts.from + " WHERE " + parts.where + " ORDER BY " + parts.order;
            add_limit(b, sql, request);
            break;
        case Query::count:
            if (limited) {
                // The limit has to cut the rows before they are counted, hence the subquery. With
                // 100 matching rows, limit 10 and offset 95, the answer is 5; a LIMIT beside
                // count(*) would apply to the single result row.
                std::string inner = "SELECT 1 FROM " + parts.from + " WHERE " + parts.where + " ORDER BY " + parts.order;
                add_limit(b, inner, request);
                sql = "SELECT count(*) FROM (" + inner + ")";
            } else {
                sql = "SELECT count(*) FROM " + parts.from + " WHERE " + parts.where;
            }
            break;
    }
    if (shape) {
        // Stored after the build has succeeded, so a request that throws leaves no entry. A full
        // cache is emptied as a whole, which costs later requests one rebuild each and needs no
        // record of use.
        if (shapes_->known.size() >= Shapes::limit) shapes_->known.clear();
        // The text, tables and joins are copied because the result below still needs them; the
        // recipe is used nowhere else and can be moved.
        shapes_->known.emplace(*shape, query_shape::Shape{sql, b.tables, b.joins, std::move(b.recipe)});
    }
    return {std::move(sql), std::move(b.binds), std::move(b.tables), std::move(b.joins)};
}

// Returns the smallest or largest value at the path and describes it in column. Sort, limit and
// offset are ignored. SQL gives one row holding null when no row matches.
CompiledQuery QueryCompiler::aggregate(const FetchRequest& request, const std::string& key_path, bool maximum,
                                       SelectedColumn& column) const {
    const auto& entity = entity_of(model_, request);
    Builder b(model_);
    Builder::Scope scope;
    Parts parts = build(b, scope, entity, request, false);
    std::string expr = b.value_path(scope, entity, key_path, &column);
    // FROM is written again because the value path may have added joins after build produced its
    // version.
    parts.from = sql_name(entity.table().name) + " t0" + scope.joins;
    std::string sql = std::string("SELECT ") + (maximum ? "max(" : "min(") + expr + ") FROM " + parts.from +
                      " WHERE " + parts.where;
    return {std::move(sql), std::move(b.binds), std::move(b.tables), std::move(b.joins)};
}

// Selects the given paths in their order, and columns receives one description for each at the
// same index. At least one path is needed, since SELECT cannot be empty.
CompiledQuery QueryCompiler::attributes(const FetchRequest& request, const std::vector<std::string>& key_paths,
                                        std::vector<SelectedColumn>& columns) const {
    const auto& entity = entity_of(model_, request);
    Builder b(model_);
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
    return {std::move(sql), std::move(b.binds), std::move(b.tables), std::move(b.joins)};
}

// Returns a fragment that starts at FROM, for a statement whose beginning the caller supplies. The
// caller must bind these values after any parameters of its own that stand earlier in the text.
// Sort, limit and offset are not part of it, but unique_by is.
CompiledQuery QueryCompiler::where_clause(const FetchRequest& request) const {
    const auto& entity = entity_of(model_, request);
    Builder b(model_);
    Builder::Scope scope;
    Parts parts = build(b, scope, entity, request, false);
    return {"FROM " + parts.from + " WHERE " + parts.where, std::move(b.binds), std::move(b.tables), std::move(b.joins)};
}

}  // namespace vantor::os
