/*
 * Collects entity declarations by name, then turns them into a relational mapping of tables,
 * column slots, join tables and indexes. Model::finalize links parents, gathers inherited members
 * and concrete kinds, then has resolve_links choose where relationships are stored and
 * build_tables lay out the columns. Later steps read what earlier ones filled in, so their order
 * matters. Entities, members, tables and joins sit in deques, where push_back leaves existing
 * elements in place, so the raw pointers between them stay valid as more are added.
 */
#include "Model.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "StoreError.h"

namespace vantor::os {

namespace {
[[noreturn]] void invalid(const std::string& text) { throw StoreError(StoreError::invalid_model, text); }
}  // namespace

// Doubles each quote inside the name so that it cannot end the quoted identifier early: a"b
// becomes "a""b".
std::string sql_name(std::string_view identifier) {
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Reads an index that finalize fills with own and inherited members, so before finalize the answer
// is nullptr even for a declared attribute.
const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    auto it = attribute_index_.find(name);
    return it == attribute_index_.end() ? nullptr : it->second;
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
    auto it = relationship_index_.find(name);
    return it == relationship_index_.end() ? nullptr : it->second;
}

// Compares addresses, not names, while walking up the parents; an entity is a kind of itself.
bool EntityDescription::is_kind_of(const EntityDescription& other) const {
    for (auto* e = this; e; e = e->parent_) {
        if (e == &other) return true;
    }
    return false;
}

// The counter is atomic so that entities built on different threads still get distinct serials;
// the first one is 1.
std::uint64_t EntityDescription::next_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// A relationship counts only when its column is in this entity's own table. For column_there the
// slot belongs to the target's table, and a join table has no slot, so both end in unknown_key.
int EntityDescription::slot_of(std::string_view name) const {
    if (auto* a = attribute(name)) return a->slot;
    if (auto* r = relationship(name); r && r->storage == LinkStorage::column_here) return r->slot;
    throw StoreError(StoreError::unknown_key, "entity " + name_ + " has no column " + std::string(name));
}

// Only this entity's own factory is tried; a parent's factory is not inherited.
std::shared_ptr<ManagedObject> EntityDescription::make_object() const {
    if (!factory_) throw StoreError(StoreError::invalid_model, "entity " + name_ + " cannot be instantiated");
    return factory_();
}

EntityDescription& EntityDescription::attribute(std::string name, AttributeType type, bool indexed) {
    AttributeDescription a;
    a.name = std::move(name);
    a.type = type;
    a.indexed = indexed;
    attributes_.push_back(std::move(a));
    return *this;
}

// Target and inverse are kept as plain names and looked up in finalize, so a relationship may name
// an entity that is declared later.
EntityDescription& EntityDescription::to_one(std::string name, std::string target, std::string inverse,
                                             DeleteRule rule, bool holds_column) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.target_name = std::move(target);
    r.inverse_name = std::move(inverse);
    r.cardinality = Cardinality::to_one;
    r.rule = rule;
    r.holds_column = holds_column;
    relationships_.push_back(std::move(r));
    return *this;
}

EntityDescription& EntityDescription::to_many(std::string name, std::string target, std::string inverse,
                                              DeleteRule rule) {
    RelationshipDescription r;
    r.name = std::move(name);
    r.target_name = std::move(target);
    r.inverse_name = std::move(inverse);
    r.cardinality = Cardinality::to_many;
    r.rule = rule;
    relationships_.push_back(std::move(r));
    return *this;
}

// The names become slots at the end of build_tables, so members may be declared after the index
// that uses them.
EntityDescription& EntityDescription::index(std::initializer_list<std::string> names) {
    indexes_.emplace_back(names);
    return *this;
}

EntityDescription& Model::entity(std::string name, std::string parent, bool abstract) {
    if (finalized_) invalid("model already finalized");
    if (by_name_.contains(name)) invalid("entity declared twice: " + name);
    // The reference returned here and the pointer in by_name_ both survive later declarations,
    // because growing a deque at its end does not move its elements.
    auto& e = entities_.emplace_back();
    e.name_ = name;
    e.parent_name_ = std::move(parent);
    e.abstract_ = abstract;
    by_name_[name] = &e;
    return e;
}

EntityDescription& Model::declared(std::string_view name) {
    if (finalized_) invalid("model already finalized");
    auto it = by_name_.find(name);
    if (it == by_name_.end()) throw StoreError(StoreError::unknown_key, "no entity " + std::string(name));
    return *it->second;
}

const EntityDescription* Model::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

const EntityDescription& Model::named(std::string_view name) const {
    if (auto* e = find(name)) return *e;
    throw StoreError(StoreError::unknown_key, "no entity " + std::string(name));
}

void Model::finalize() {
    // A second call after success changes nothing; running the steps again would append children,
    // kinds and tables twice.
    if (finalized_) return;
    // Parents and children.
    for (auto& e : entities_) {
        if (e.parent_name_.empty()) continue;
        // Parents are looked up only now, so a child may be declared before its parent.
        auto it = by_name_.find(e.parent_name_);
        if (it == by_name_.end()) invalid("unknown parent " + e.parent_name_ + " of " + e.name_);
        e.parent_ = it->second;
        it->second->children_.push_back(&e);
    }
    // Inherited members, parent first.
    for (auto& e : entities_) {
        std::vector<const EntityDescription*> chain;
        for (const EntityDescription* p = &e; p; p = p->parent_) chain.push_back(p);
        // The chain was collected from the entity upwards; reversing it puts the root's members
        // first in all_attributes_ and all_relationships_.
        std::reverse(chain.begin(), chain.end());
        for (auto* p : chain) {
            // The walk goes through const parent pointers, but the entities belong to this model,
            // which is still being built and may change them.
            auto* mp = const_cast<EntityDescription*>(p);
            for (auto& a : mp->attributes_) {
                a.entity = p;
                // Attributes and relationships share one namespace along the whole chain: a child
                // may not redeclare a parent's member, nor use an attribute's name for a
                // relationship.
                if (e.attribute_index_.contains(a.name) || e.relationship_index_.contains(a.name))
                    invalid("duplicate member " + a.name + " in " + e.name_);
                e.all_attributes_.push_back(&a);
                e.attribute_index_[a.name] = &a;
            }
            for (auto& r : mp->relationships_) {
                r.entity = p;
                if (e.attribute_index_.contains(r.name) || e.relationship_index_.contains(r.name))
                    invalid("duplicate member " + r.name + " in " + e.name_);
                e.all_relationships_.push_back(&r);
                e.relationship_index_[r.name] = &r;
            }
        }
    }
    // Concrete kinds of each entity: itself (unless abstract) and every descendant.
    for (auto& e : entities_) {
        std::vector<const EntityDescription*> stack{&e};
        while (!stack.empty()) {
            auto* x = stack.back();
            stack.pop_back();
            // An abstract entity is left out itself, but its children are still visited, so
            // concrete kinds below it are found.
            if (!x->abstract_) e.kinds_.push_back(x->name_);
            for (auto* c : x->children_) stack.push_back(c);
        }
    }
    resolve_links();
    build_tables();
    finalized_ = true;
}

void Model::resolve_links() {
    for (auto& e : entities_) {
        for (auto& r : e.relationships_) {
            auto it = by_name_.find(r.target_name);
            if (it == by_name_.end()) invalid("unknown target " + r.target_name + " of " + e.name_ + "." + r.name);
            r.target = it->second;
            if (r.inverse_name.empty()) continue;
            // The lookup includes members the target inherits, so an inverse may be declared on
            // one of the target's ancestors. This needs the relationship indexes that finalize has
            // filled by now.
            auto* inv = r.target->relationship(r.inverse_name);
            if (!inv) invalid("missing inverse " + r.target_name + "." + r.inverse_name + " of " + e.name_ + "." + r.name);
            // Both sides must name each other, since the storage choice below treats them as two
            // views of one link.
            if (inv->inverse_name != r.name) invalid("inverse of " + e.name_ + "." + r.name + " does not point back");
            r.inverse = inv;
        }
    }
    for (auto& e : entities_) {
        for (auto& r : e.relationships_) {
            const RelationshipDescription* inv = r.inverse;
            if (!r.to_many()) {
                // With no inverse, or with a to-many inverse, each row here links to at most one
                // other row, so a column in this table is enough.
                if (!inv || inv->to_many()) {
                    r.storage = LinkStorage::column_here;
                } else {
                    // One-to-one: exactly one side keeps the column.
                    bool here;
                    // holds_column decides only when the two sides differ. Otherwise the smaller
                    // pair of entity and relationship name wins, which both sides work out alike:
                    // of Account.profile and Profile.account, Account.profile keeps the column.
                    if (r.holds_column != inv->holds_column) {
                        here = r.holds_column;
                    } else {
                        here = std::tie(e.name_, r.name) < std::tie(inv->entity->name_, inv->name);
                    }
                    r.storage = here ? LinkStorage::column_here : LinkStorage::column_there;
                }
            } else {
                // A to-many whose inverse is to-one reuses the inverse's column; with a to-many
                // inverse or none, no single column can hold the links.
                r.storage = (inv && !inv->to_many()) ? LinkStorage::column_there : LinkStorage::join_table;
            }
            // Both sides of a shared column get the same name: if Account.profile holds it,
            // Profile.account also records profile_id. A relationship in a join table gets a name
            // from its own side.
            if (r.storage != LinkStorage::column_there) r.column = r.name + "_id";
            else r.column = inv->name + "_id";
        }
    }
}

void Model::build_tables() {
    // One table per concrete hierarchy: the topmost entity that is not abstract.
    for (auto& e : entities_) {
        if (e.abstract_) continue;
        // A child of a concrete entity is stored in its parent's table and starts none of its own.
        if (e.parent_ && !e.parent_->abstract_) continue;
        auto& table = tables_.emplace_back();
        table.name = e.name_;
        table.root = &e;

        std::vector<EntityDescription*> order;
        std::vector<EntityDescription*> above;
        for (auto* p = e.parent_; p; p = p->parent_) above.push_back(const_cast<EntityDescription*>(p));
        std::reverse(above.begin(), above.end());
        // Ancestors come first so that their members take the same leading slots in each table
        // that contains them. If abstract Base has two attributes, sibling tables A and B both
        // keep them in slots 0 and 1.
        order = above;
        std::vector<EntityDescription*> stack{&e};
        std::vector<EntityDescription*> below;
        while (!stack.empty()) {
            auto* x = stack.back();
            stack.pop_back();
            below.push_back(x);
            // Children are pushed in reverse so that the first declared is popped first; columns
            // then follow declaration order, with parents before their children.
            for (auto it = x->children_.rbegin(); it != x->children_.rend(); ++it)
                stack.push_back(const_cast<EntityDescription*>(*it));
        }
        order.insert(order.end(), below.begin(), below.end());

        for (auto* x : order) {
            for (auto& a : x->attributes_) {
                int slot = static_cast<int>(table.columns.size());
                // A description has room for one slot although several tables may contain it, so a
                // differing position is refused instead of overwriting the earlier one.
                if (a.slot >= 0 && a.slot != slot) invalid("attribute " + a.name + " would move between tables");
                a.slot = slot;
                table.columns.push_back({a.name, a.type, false, nullptr, a.indexed});
            }
            for (auto& r : x->relationships_) {
                if (r.storage != LinkStorage::column_here) continue;
                int slot = static_cast<int>(table.columns.size());
                if (r.slot >= 0 && r.slot != slot) invalid("relationship " + r.name + " would move between tables");
                r.slot = slot;
                // The column is a 64-bit row id and is marked as indexed. Its link_table stays
                // null here because the target's table may not exist yet.
                table.columns.push_back({r.column, AttributeType::int64, true, nullptr, true});
            }
        }
        for (auto* x : below) {
            // Abstract entities below the root share its table too, while abstract ancestors above
            // it keep a null table_. The checks further down depend on that difference.
            x->table_ = &table;
            if (!x->abstract_) table.entities.push_back(x);
        }
    }
    // Link targets and the other side's slots.
    for (auto& table : tables_) {
        for (auto* x : table.entities) {
            for (auto& r : const_cast<EntityDescription*>(x)->relationships_) {
                if (r.storage == LinkStorage::column_here) {
                    if (!r.target->table_) invalid("target of " + r.name + " has no table");
                    table.columns[r.slot].link_table = r.target->table_;
                }
            }
        }
    }
    for (auto& e : entities_) {
        for (auto& r : e.relationships_) {
            // The copied slot counts in the target's table: if Book.author has slot 3,
            // Author.books gets 3 as well, as a position in Book's table. All column_here slots
            // must be set before this.
            if (r.storage == LinkStorage::column_there) r.slot = r.inverse->slot;
        }
    }
    // Join tables: one per many-to-many pair (or inverse-less to-many), named after the side that sorts first.
    for (auto& e : entities_) {
        for (auto& r : e.relationships_) {
            // r.join is already set when the other side of the pair came up earlier, which keeps a
            // pair from getting two join tables.
            if (r.storage != LinkStorage::join_table || r.join) continue;
            if (!e.table_ || !r.target->table_) invalid("join of " + e.name_ + "." + r.name + " needs tables");
            // The owner is the side that sorts first, whichever side the loop meets first.
            // Post.tags sorts before Tag.posts, so the table is J_Post_tags, with Post's table as
            // source and Tag's as target.
            bool source = !r.inverse || std::tie(e.name_, r.name) <= std::tie(r.inverse->entity->name_, r.inverse->name);
            auto* owner = source ? &r : const_cast<RelationshipDescription*>(r.inverse);
            auto& join = joins_.emplace_back();
            join.name = "J_" + owner->entity->name_ + "_" + owner->name;
            join.source = owner->entity->table_;
            join.target = owner->target->table_;
            owner->join = &join;
            owner->join_source = true;
            if (owner->inverse) {
                auto* other = const_cast<RelationshipDescription*>(owner->inverse);
                other->join = &join;
                other->join_source = false;
            }
        }
    }
    // Composite indexes.
    for (auto& e : entities_) {
        for (auto& names : e.indexes_) {
            if (!e.table_) invalid("index on abstract entity " + e.name_);
            std::vector<int> slots;
            // slot_of needs final slots, so indexes come last. It accepts inherited names and
            // throws unknown_key for a relationship without a column here. The index goes to the
            // table the whole hierarchy shares.
            for (auto& n : names) slots.push_back(e.slot_of(n));
            e.table_->composite_indexes.push_back(std::move(slots));
        }
    }
}

}  // namespace vantor::os
