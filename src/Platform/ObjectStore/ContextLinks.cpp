// Relationships of records: reading, linking with inverse upkeep, deletion rules and prefetching.
#include <algorithm>
#include <set>
#include <span>

#include "Codec.h"
#include "Context.h"

namespace vantor::os {

namespace {

// Builds the extra WHERE term that keeps t0 to the target entity's own kinds. It is empty when the
// target has as many concrete kinds as the table has entities, since then no row needs ruling out.
// The text begins with AND, so the caller must already have written a condition before it.
std::string kind_condition(const EntityDescription& target) {
    const auto& table = target.table();
    const auto& kinds = target.concrete_kinds();
    if (kinds.size() == table.entities.size()) return {};
    std::string sql = " AND t0." + sql_name(kind_column) + " IN (";
    for (std::size_t i = 0; i < kinds.size(); ++i) sql += (i ? "," : "") + model_literal(kinds[i]);
    return sql + ")";
}

// The join table a to-many relationship reads, if it has one.
std::span<const JoinTable* const> joins_of(const RelationshipDescription& rel) {
    if (rel.storage != LinkStorage::join_table) return {};
    // The span points at the relationship's own join field, so it is valid only as long as rel is.
    return {&rel.join, 1};
}

// Names the join column that holds the owner's row; theirs names the opposite one. With
// join_source set, an owner 5 linked to target 9 is found as src = 5 with dst = 9; from the
// inverse side the two swap.
const char* mine(const RelationshipDescription& rel) { return rel.join_source ? "\"src\"" : "\"dst\""; }
const char* theirs(const RelationshipDescription& rel) { return rel.join_source ? "\"dst\"" : "\"src\""; }
}  // namespace

// A link kept in the owner's own column is read from its values in memory; one kept in the
// target's column has to be looked up by a query for the row pointing back at the owner.
std::shared_ptr<ManagedObject> Context::load_one(ManagedObject& owner, const RelationshipDescription& rel) {
    require_usable();
    if (rel.storage == LinkStorage::column_here) {
        // A null column reads as 0, the same value link_one stores for no target.
        auto row = owner.values_.at(static_cast<std::size_t>(rel.slot)).as_int().value_or(0);
        return object_for_row(rel.target->table(), row);
    }
    // Without a positive row number no column can point at the owner yet.
    if (owner.row_ <= 0) return nullptr;
    const auto& table = rel.target->table();
    flush_for({&table});
    // The relationship's address and the number together name the SQL text: 0 here, 1 in
    // load_many, 2 in count_many, 3 in holders_of. A further query on the same relationship needs
    // a number of its own.
    auto s = connection_.prepare(connection_.sql_text(&rel, 0, [&] {
        return rows_sql(table) + " WHERE t0." + sql_name(rel.column) + " = ?" + kind_condition(*rel.target) + " ORDER BY t0." +
               sql_name(id_column) + " LIMIT 1";
    }));
    s.bind_int(1, owner.row_);
    if (!s.step()) return nullptr;
    auto r = materialize(table, s, 0);
    // The record may be one this context already holds, so its deleted mark is checked even though
    // a row was found.
    return r->deleted_ ? nullptr : r;
}

// Answers from the list of row numbers kept on the owner if there is one, then from the knowledge
// that a new record has no links, and only then by a query whose result is kept for the next read.
// A to-one relationship comes back as a list of none or one.
std::vector<std::shared_ptr<ManagedObject>> Context::load_many(ManagedObject& owner, const RelationshipDescription& rel) {
    require_usable();
    if (!rel.to_many()) {
        auto one = load_one(owner, rel);
        return one ? std::vector{one} : std::vector<std::shared_ptr<ManagedObject>>{};
    }
    const auto& table = rel.target->table();
    if (auto* rows = cached_many(owner, &rel)) return records_for(*rel.target, *rows);
    // Tested after the cached list, because links made since the record's creation are noted in
    // that list while the record still counts as known empty.
    if (known_empty(owner)) {
        if (owner.row_ > 0) cache_many(owner, &rel);
        return {};
    }
    // Join rows wait longer than other writes, so the join table is named here too; otherwise
    // links made in this transaction could be missing from the result.
    flush_for({&table}, joins_of(rel));
    const std::string& sql = connection_.sql_text(&rel, 1, [&] {
        std::string text;
        if (rel.storage == LinkStorage::column_there) {
            text = rows_sql(table) + " WHERE t0." + sql_name(rel.column) + " = ?";
        } else {
            text = rows_sql(table) + " JOIN " + sql_name(rel.join->name) + " j ON j." + theirs(rel) + " = t0." +
                   sql_name(id_column) + " WHERE j." + mine(rel) + " = ?";
        }
        return text + kind_condition(*rel.target) + " ORDER BY t0." + sql_name(id_column);
    });
    auto s = connection_.prepare(sql);
    s.bind_int(1, owner.row_);
    std::vector<std::shared_ptr<ManagedObject>> out;
    while (s.step()) {
        auto r = materialize(table, s, 0);
        if (!r->deleted_) out.push_back(std::move(r));
    }
    // Only the row numbers are kept, in the order of the query and without deleted records.
    if (owner.row_ > 0) {
        std::vector<std::int64_t> rows;
        for (auto& r : out) rows.push_back(r->row_);
        cache_many(owner, &rel) = std::move(rows);
    }
    return out;
}

// Counts without loading the targets of a to-many relationship, and does not store a list when
// none is known.
std::size_t Context::count_many(ManagedObject& owner, const RelationshipDescription& rel) {
    require_usable();
    if (!rel.to_many()) return load_one(owner, rel) ? 1 : 0;
    auto* cached = cached_many(owner, &rel);
    if (!cached && known_empty(owner)) return 0;
    if (cached) {
        std::size_t alive = 0;
        for (auto row : *cached) {
            // The cached list can still name records deleted since. For rows 4, 7 and 9, with 7
            // held here and marked deleted and 9 not loaded, the count is 2: a row without a
            // record here counts as existing.
            auto r = registered(rel.target->table(), row);
            if (!r || !r->deleted_) ++alive;
        }
        return alive;
    }
    flush_for({&rel.target->table()}, joins_of(rel));
    const std::string& sql = connection_.sql_text(&rel, 2, [&] {
        std::string text;
        if (rel.storage == LinkStorage::column_there) {
            text = "SELECT count(*) FROM " + sql_name(rel.target->table().name) + " t0 WHERE t0." + sql_name(rel.column) + " = ?";
        } else {
            text = "SELECT count(*) FROM " + sql_name(rel.target->table().name) + " t0 JOIN " + sql_name(rel.join->name) +
                   " j ON j." + theirs(rel) + " = t0." + sql_name(id_column) + " WHERE j." + mine(rel) + " = ?";
        }
        return text + kind_condition(*rel.target);
    });
    auto s = connection_.prepare(sql);
    s.bind_int(1, owner.row_);
    return s.step() ? static_cast<std::size_t>(s.column_int(0)) : 0;
}

std::vector<std::int64_t> Context::holders_of(const RelationshipDescription& rel, std::int64_t row) {
    // rel keeps its column in holder_table: rows of that table whose column points at row.
    const TableDescription& holder_table =
        rel.storage == LinkStorage::column_here ? rel.entity->table() : rel.target->table();
    // Links changed on loaded records may exist only in memory, and the query would miss those
    // holders or return ones that have let go.
    flush_for({&holder_table});
    auto s = connection_.prepare(connection_.sql_text(&rel, 3, [&] {
        return "SELECT " + sql_name(id_column) + " FROM " + sql_name(holder_table.name) + " WHERE " + sql_name(rel.column) + " = ?";
    }));
    s.bind_int(1, row);
    std::vector<std::int64_t> out;
    while (s.step()) out.push_back(s.column_int(0));
    // The rows are collected before returning, so callers can change the holders one by one
    // without a read still open on their table.
    return out;
}

// Points a holder's link column at value, or clears it with 0. A holder loaded here is changed
// through its record, as an UPDATE behind its back would leave the old link in its values; any
// other is written directly without being loaded.
void Context::set_holder_link(const TableDescription& table, int slot, std::int64_t holder, std::int64_t value) {
    if (auto r = registered(table, holder)) {
        if (r->deleted_) return;
        r->values_[static_cast<std::size_t>(slot)].assign_int(value);
        note_value_change(*r, slot, true);
        return;
    }
    auto s = connection_.prepare(connection_.sql_text(&table.columns[static_cast<std::size_t>(slot)], 4, [&] {
        return "UPDATE " + sql_name(table.name) + " SET " + sql_name(table.columns[static_cast<std::size_t>(slot)].name) +
               " = ? WHERE " + sql_name(id_column) + " = ?";
    }));
    // No link is 0 in memory but NULL in the table: link columns are checked at commit, and a
    // stored 0 would count as a link to row 0.
    if (value > 0) s.bind_int(1, value);
    else s.bind_null(1);
    s.bind_int(2, holder);
    s.run();
    // No record carries this change, so the row is noted by number.
    mark_changed(table, holder);
    forget_all_many();  // the lists that held this row are not known here
}

namespace {
void check_target(Context& context, const RelationshipDescription& rel, const std::shared_ptr<ManagedObject>& target) {
    // Null passes because link_one takes it to mean that the link is cleared.
    if (!target) return;
    if (&target->context() != &context)
        throw StoreError(StoreError::wrong_type, "a record of another context cannot be linked; fetch it here first");
    if (!target->entity().is_kind_of(*rel.target))
        throw StoreError(StoreError::wrong_type, target->entity().name() + " cannot be linked as " + rel.name);
    if (target->is_deleted()) throw StoreError(StoreError::wrong_type, "a deleted record cannot be linked");
}
}  // namespace

// Writes the link on whichever side holds the column, then brings the other side along: cached
// inverse lists are corrected and the records at both ends are marked as changed. All checks come
// before the first change, so a refused link alters nothing.
void Context::link_one(ManagedObject& owner, const RelationshipDescription& rel, const std::shared_ptr<ManagedObject>& target) {
    require_writable();
    check_target(*this, rel, target);
    if (owner.deleted_) throw StoreError(StoreError::wrong_type, "a deleted record cannot be linked");
    std::int64_t new_row = target ? target->row_ : 0;
    if (rel.storage == LinkStorage::column_here) {
        std::int64_t old_row = owner.values_[static_cast<std::size_t>(rel.slot)].as_int().value_or(0);
        // Setting the same target again stops here, so the record does not become dirty for
        // nothing.
        if (old_row == new_row) return;
        if (rel.inverse && !rel.inverse->to_many() && target) {
            // One-to-one: the target's previous partner lets go of it.
            for (auto holder : holders_of(rel, new_row)) {
                // If row 1 points at target 5 and owner 2 now takes it, holders_of returns 1 and
                // its column is set to 0. This happens before the owner's own value changes, so
                // the lookup sees the old state.
                if (holder != owner.row_) set_holder_link(owner.entity().table(), rel.slot, holder, 0);
            }
        }
        owner.values_[static_cast<std::size_t>(rel.slot)].assign_int(new_row);
        note_value_change(owner, rel.slot, true);
        if (rel.inverse && rel.inverse->to_many()) {
            // When owner 12 moves from target 3 to target 8, 12 leaves the list of 3 and joins the
            // list of 8. If target 3 is not loaded, there is no list of it to correct.
            if (old_row > 0) note_many(registered(rel.target->table(), old_row).get(), rel.inverse, owner.row_, false);
            note_many(target.get(), rel.inverse, owner.row_, true);
        }
        if (rel.inverse) {
            mark_changed(rel.target->table(), old_row);
            if (target) mark_record_changed(*target);
        }
        return;
    }
    if (rel.storage == LinkStorage::column_there) {
        // One-to-one kept on the other side: the target's column points at owner.
        auto current = load_one(owner, rel);
        // Comparing pointers is enough, since a context has a single record object per row.
        if (current == target) return;
        if (current) {
            // The column belongs to the target's table in this branch, so rel.slot indexes the
            // target's values and not the owner's.
            current->values_[static_cast<std::size_t>(rel.slot)].assign_int(0);
            note_value_change(*current, rel.slot, true);
        }
        if (target) {
            // The target's former owner loses its partner although nothing in its own row is
            // written; it has to be noted before the column is overwritten below.
            std::int64_t previous = target->values_[static_cast<std::size_t>(rel.slot)].as_int().value_or(0);
            mark_changed(owner.entity().table(), previous);
            target->values_[static_cast<std::size_t>(rel.slot)].assign_int(owner.row_);
            note_value_change(*target, rel.slot, true);
        }
        // The owner's row stays as it was, yet what its relationship reads has changed.
        mark_record_changed(owner);
        return;
    }
    throw StoreError(StoreError::invalid_model, rel.name + " is not to-one");
}

// A to-many link kept in the target's column is handed to link_one on the inverse; one kept in a
// join table becomes a row there, written now or queued while either end still waits for its
// INSERT.
void Context::link_many(ManagedObject& owner, const RelationshipDescription& rel, const std::shared_ptr<ManagedObject>& target,
                        bool add) {
    require_writable();
    if (!rel.to_many()) throw StoreError(StoreError::wrong_type, rel.name + " is to-one");
    check_target(*this, rel, target);
    if (owner.deleted_) throw StoreError(StoreError::wrong_type, "a deleted record cannot be linked");
    if (rel.storage == LinkStorage::column_there) {
        const auto& inverse = *rel.inverse;
        if (add) {
            // Adding also moves: link_one replaces whatever the target pointed at before and takes
            // it out of the former owner's list.
            link_one(*target, inverse, owner.shared_from_this());
        } else if (target->values_[static_cast<std::size_t>(inverse.slot)].as_int().value_or(0) == owner.row_) {
            // Reached only when the target points at this owner, so removing it here cannot cut
            // its link to another one.
            link_one(*target, inverse, nullptr);
        }
        return;
    }
    // The same pair is stored whichever side makes the link. With join_source false, owner 5 and
    // target 9 give src 9 and dst 5, just as the inverse would from its end.
    std::int64_t src = rel.join_source ? owner.row_ : target->row_;
    std::int64_t dst = rel.join_source ? target->row_ : owner.row_;
    if (owner.unwritten_ || target->unwritten_) {
        if (add) {
            // The pair cannot exist yet: written with the new record at the next flush.
            pending_links_[rel.join].push_back({src, dst});
            // The lists are corrected at once although the row waits, so cached reads already
            // include the new link.
            note_many(&owner, &rel, target->row_, true);
            if (rel.inverse) note_many(target.get(), rel.inverse, owner.row_, true);
            mark_record_changed(owner);
            if (rel.inverse) mark_record_changed(*target);
            return;
        }
        // The link to undo may itself be waiting, so everything is written first and the removal
        // then works on the table.
        flush();
    }
    // A waiting row of the same table goes first: undoing a link that waits must find it written.
    flush_links(*rel.join);
    // Adding a pair that exists or removing one that does not changes no row, and then neither the
    // lists nor the change marks are touched.
    if (write_link(*rel.join, src, dst, add)) {
        note_many(&owner, &rel, target->row_, add);
        if (rel.inverse) note_many(target.get(), rel.inverse, owner.row_, add);
        mark_record_changed(owner);
        if (rel.inverse) mark_record_changed(*target);
    }
}

void Context::remove(const std::shared_ptr<ManagedObject>& record) {
    require_writable();
    if (!record || record->deleted_) return;
    if (&record->context() != this) throw StoreError(StoreError::wrong_type, "a record of another context cannot be deleted");
    // The deletion works largely through queries, which have to see the changes still held in
    // memory.
    flush();
    delete_record(record);
}

// Runs before anything of the record itself is altered, so a refusal comes ahead of its deletion
// hook and its link clean-up.
void Context::check_deny(ManagedObject& record) {
    for (auto* rel : record.entity().all_relationships()) {
        if (rel->rule == DeleteRule::deny && count_many(record, *rel) > 0)
            throw StoreError(StoreError::delete_denied,
                             record.description() + " cannot be deleted while " + rel->name + " refers to records");
    }
}

// The order matters: deny rules, the hook, the links of each relationship, a flush, and the row
// itself last. Cascaded targets go through the same steps before their owner's row is deleted.
void Context::delete_record(const std::shared_ptr<ManagedObject>& record) {
    // The deleting mark ends cycles: if A cascades to B and B back to A, the inner call for A
    // returns here and the outer one finishes the work.
    if (record->deleted_ || record->deleting_) return;
    check_deny(*record);
    forget_all_many();
    record->deleting_ = true;
    // The hook runs while the row and its links still stand, so it can still read them.
    record->prepare_for_deletion();
    for (auto* rel : record->entity().all_relationships()) {
        if (rel->rule == DeleteRule::cascade) {
            // The loop runs over a vector of its own, so deletions inside it do not disturb it.
            for (auto& target : load_many(*record, *rel)) delete_record(target);
            continue;
        }
        switch (rel->storage) {
            case LinkStorage::column_here:
                // The link vanishes with the record's row; only the record at the other end needs
                // noting, as its inverse loses an entry.
                if (rel->inverse) {
                    mark_changed(rel->target->table(),
                                 record->values_[static_cast<std::size_t>(rel->slot)].as_int().value_or(0));
                }
                break;
            case LinkStorage::column_there:
                // Rows pointing at this one are released first, or their columns would name a
                // missing row when links are checked at commit.
                for (auto holder : holders_of(*rel, record->row_)) set_holder_link(rel->target->table(), rel->slot, holder, 0);
                break;
            case LinkStorage::join_table: {
                // The other ends are read before the join rows are deleted, because afterwards
                // nothing tells which records lost a link.
                auto s = connection_.prepare(std::string("SELECT ") + theirs(*rel) + " FROM " + sql_name(rel->join->name) +
                                             " WHERE " + mine(*rel) + " = ?");
                s.bind_int(1, record->row_);
                std::vector<std::int64_t> others;
                while (s.step()) others.push_back(s.column_int(0));
                if (rel->inverse) {
                    for (auto other : others) mark_changed(rel->target->table(), other);
                }
                auto d = connection_.prepare("DELETE FROM " + sql_name(rel->join->name) + " WHERE " + mine(*rel) + " = ?");
                d.bind_int(1, record->row_);
                d.run();
                break;
            }
        }
    }
    // Holders loaded here were released only in memory by set_holder_link; this writes them before
    // the row they pointed at goes.
    flush();
    const auto& table = record->entity().table();
    auto s = connection_.prepare("DELETE FROM " + sql_name(table.name) + " WHERE " + sql_name(id_column) + " = ?");
    s.bind_int(1, record->row_);
    s.run();
    record->deleted_ = true;
    record->deleting_ = false;
    // Forgotten a second time because the hook and the cascades may have loaded new lists that
    // still name this row.
    forget_all_many();
    // A record created in this same transaction is not noted as deleted, since outside the
    // transaction it never existed.
    if (!record->inserted_) deleted_rows_[&table].insert(record->row_);
}

// Walks each path one segment at a time for all records together: for "a.b" it loads a for the
// given records, then b for the records reached. The result gathers every level, and a record
// reached by two paths can appear twice.
std::vector<std::shared_ptr<ManagedObject>> Context::prefetch(const std::vector<std::shared_ptr<ManagedObject>>& records,
                                                              const std::vector<std::string>& paths) {
    require_usable();
    std::vector<std::shared_ptr<ManagedObject>> loaded;
    for (auto& path : paths) {
        std::vector<std::shared_ptr<ManagedObject>> level = records;
        std::size_t start = 0;
        while (start <= path.size() && !level.empty()) {
            auto dot = path.find('.', start);
            std::string segment = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            // For "ab.cd" start goes from 0 to 3 and then to 6, one past the length of 5, which
            // ends the loop.
            start = dot == std::string::npos ? path.size() + 1 : dot + 1;
            // The first record decides the relationship for the whole level; the to-many branch
            // passes over records whose entity resolves the name to a different one.
            const RelationshipDescription* rel = level.front()->entity().relationship(segment);
            if (!rel) break;  // an attribute: loaded with its row already
            std::vector<std::shared_ptr<ManagedObject>> next;
            if (!rel->to_many() && rel->storage == LinkStorage::column_here) {
                std::vector<std::int64_t> rows;
                for (auto& r : level) {
                    if (!r->entity().relationship(segment)) continue;
                    auto row = r->values_[static_cast<std::size_t>(rel->slot)].as_int().value_or(0);
                    if (row > 0) rows.push_back(row);
                }
                // Many records often share a target: rows 7, 3, 7 become 3, 7, so each is asked
                // for once.
                std::sort(rows.begin(), rows.end());
                rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
                next = records_for(*rel->target, rows);
            } else if (rel->to_many()) {
                flush();
                const auto& table = rel->target->table();
                std::map<std::int64_t, std::vector<std::int64_t>> grouped;
                std::vector<std::int64_t> owners;
                for (auto& r : level) {
                    if (r->entity().relationship(segment) == rel) {
                        owners.push_back(r->row_);
                        // Creates an empty group, so an owner without targets also gets a list and
                        // its next read needs no query.
                        grouped[r->row_];
                    }
                }
                // Through a join table many owners share few targets (a thousand threads, two folders): the
                // rows come unsorted, as sorting them would copy every target once per owner, and each target
                // is taken once; the lists are put in row order here.
                bool joined = rel->storage != LinkStorage::column_there;
                std::set<std::int64_t> taken;
                // Limits how many values one statement binds; two and a half chunks of owners take
                // three statements, the last with the remaining half.
                for (std::size_t at = 0; at < owners.size(); at += in_list_chunk_size) {
                    std::size_t n = std::min(in_list_chunk_size, owners.size() - at);
                    std::string sql;
                    if (!joined) {
                        // Cuts the seven characters of "SELECT " off the usual row query to put
                        // the owner's row in front. The owner is therefore column 0 and the
                        // record's columns start at 1, where materialize is told to begin.
                        sql = "SELECT t0." + sql_name(rel->column) + ", " + rows_sql(table).substr(7) + " WHERE t0." +
                              sql_name(rel->column) + " IN (" + placeholders(n) + ")" + kind_condition(*rel->target) +
                              " ORDER BY t0." + sql_name(id_column);
                    } else {
                        sql = std::string("SELECT j.") + mine(*rel) + ", " + rows_sql(table).substr(7) + " JOIN " +
                              sql_name(rel->join->name) + " j ON j." + theirs(*rel) + " = t0." + sql_name(id_column) +
                              " WHERE j." + mine(*rel) + " IN (" + placeholders(n) + ")" + kind_condition(*rel->target);
                    }
                    auto s = connection_.prepare(sql);
                    for (std::size_t i = 0; i < n; ++i) s.bind_int(static_cast<int>(i) + 1, owners[at + i]);
                    while (s.step()) {
                        auto target = materialize(table, s, 1);
                        if (target->deleted_) continue;
                        grouped[s.column_int(0)].push_back(target->row_);
                        // If owners 10 and 11 share target 2, both groups receive 2 but the next
                        // level gets its record once. Without a join table a row has a single link
                        // column and cannot turn up for two owners.
                        if (!joined || taken.insert(target->row_).second) next.push_back(std::move(target));
                    }
                }
                if (joined) {
                    for (auto& [owner, rows] : grouped) std::sort(rows.begin(), rows.end());
                }
                for (auto& r : level) {
                    if (r->entity().relationship(segment) != rel) continue;
                    if (auto it = grouped.find(r->row_); it != grouped.end()) cache_many(*r, rel) = it->second;
                }
            } else {
                // The column lies on the target's side, so this case asks through load_one record
                // by record instead of in batches.
                for (auto& r : level) {
                    if (auto one = load_one(*r, *rel)) next.push_back(std::move(one));
                }
            }
            // Copied before the move below, which empties next.
            loaded.insert(loaded.end(), next.begin(), next.end());
            level = std::move(next);
        }
    }
    return loaded;
}

}  // namespace vantor::os
