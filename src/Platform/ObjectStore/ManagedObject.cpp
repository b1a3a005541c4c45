/*
 * Implements a record's reads and writes on its in-memory values and hands relationship work to
 * its context. Attribute writes end in set_value_at or set_primitive_value_at, which obtain a
 * usable, writable context, refuse link columns, bring the value to the column's type and then
 * note the change with the context. Relationship calls also go through context(), so they throw
 * once the transaction has ended, whereas value reads and object_id() do not ask for the context.
 */
#include "ManagedObject.h"

#include "Context.h"
#include "StoreError.h"

namespace vantor::os {

// The id carries the name of the table's root entity, so records of different entities sharing a
// table are told apart by row alone. A record with no entity or no table gives an empty id.
ObjectID ManagedObject::object_id() const {
    if (!entity_ || !entity_->has_table()) return {};
    return ObjectID{entity_->table().root->name(), row_};
}

std::string ManagedObject::description() const {
    return "<" + (entity_ ? entity_->name() : std::string("record")) + " " + std::to_string(row_) + ">";
}

// An unknown name answers false here, while value() and set_value() throw for it.
bool ManagedObject::has_changed_value(std::string_view attribute) const {
    auto* a = entity_->attribute(attribute);
    if (!a) return false;
    auto slot = static_cast<std::size_t>(a->slot);
    return changed_slots_.test(slot);
}

Context& ManagedObject::context() const {
    // Only whether the context still exists is asked (no reference taken): a transaction's context is
    // destroyed before its caller hears that it ended, and the main context lives on the main thread.
    if (context_.expired()) throw StoreError(StoreError::outside_context, description() + " used after its transaction ended");
    // Must follow the expiry check, since the raw address is good only while context_ has not
    // expired.
    context_address_->require_usable();
    return *context_address_;
}

namespace {
// Null fits every type. Otherwise a case either returns the value in the column's form or breaks
// out to the throw at the end, so a mismatch never reaches values_.
Value normalized(AttributeType type, Value value) {
    if (value.is_null()) return value;
    switch (type) {
        case AttributeType::int16:
        case AttributeType::int32:
        case AttributeType::int64:
        case AttributeType::boolean:
            // Text is refused even if as_int yields a number for it.
            if (auto i = value.as_int(); i && !value.get_if<std::string>()) return Value(*i);
            break;
        case AttributeType::real:
            if (auto d = value.as_double()) return Value(*d);
            break;
        case AttributeType::decimal:
            if (auto u = value.as_uint(); u && !value.get_if<std::string>()) return Value(*u);
            break;
        case AttributeType::date:
            if (value.get_if<Date>()) return value;
            break;
        case AttributeType::string:
            if (value.get_if<std::string>()) return value;
            break;
        case AttributeType::binary:
            if (value.get_if<Blob>()) return value;
            break;
    }
    throw StoreError(StoreError::wrong_type, "value " + value.debug_text() + " does not fit the attribute");
}
}  // namespace

// The slot indexes both the table's columns and values_. Whatever can refuse the write comes
// before the assignment, so a rejected value leaves the record as it was.
void ManagedObject::set_value_at(int slot, Value value) {
    auto& ctx = context();
    ctx.require_writable();
    const auto& column = entity_->table().columns.at(static_cast<std::size_t>(slot));
    if (column.is_link) throw StoreError(StoreError::wrong_type, column.name + " is a relationship");
    value = normalized(column.type, std::move(value));
    // Compared after normalizing, so both sides are in the column's form. An equal value ends here
    // and the context is told of no change.
    if (values_[static_cast<std::size_t>(slot)] == value) return;
    values_[static_cast<std::size_t>(slot)] = std::move(value);
    ctx.note_value_change(*this, slot, true);
}

// Has no comparison with the old value: writing the same value again is still noted with the
// context, though flagged as not counting as a change.
void ManagedObject::set_primitive_value_at(int slot, Value value) {
    auto& ctx = context();
    ctx.require_writable();
    const auto& column = entity_->table().columns.at(static_cast<std::size_t>(slot));
    if (column.is_link) throw StoreError(StoreError::wrong_type, column.name + " is a relationship");
    values_[static_cast<std::size_t>(slot)] = normalized(column.type, std::move(value));
    ctx.note_value_change(*this, slot, false);
}

void ManagedObject::set_int_at(int slot, std::int64_t value) { set_value_at(slot, Value(value)); }
void ManagedObject::set_real_at(int slot, double value) { set_value_at(slot, Value(value)); }
void ManagedObject::set_uint_at(int slot, const std::optional<std::uint64_t>& value) { set_value_at(slot, Value(value)); }
void ManagedObject::set_date_at(int slot, const std::optional<Date>& value) { set_value_at(slot, Value(value)); }
void ManagedObject::set_text_at(int slot, const std::optional<std::string>& value) { set_value_at(slot, Value(value)); }
void ManagedObject::set_blob_at(int slot, const std::optional<Blob>& value) { set_value_at(slot, Value(value)); }

Value ManagedObject::value(std::string_view attribute) const {
    auto* a = entity_->attribute(attribute);
    if (!a) throw StoreError(StoreError::unknown_key, entity_->name() + " has no attribute " + std::string(attribute));
    return values_.at(static_cast<std::size_t>(a->slot));
}

void ManagedObject::set_value(std::string_view attribute, Value value) {
    auto* a = entity_->attribute(attribute);
    if (!a) throw StoreError(StoreError::unknown_key, entity_->name() + " has no attribute " + std::string(attribute));
    set_value_at(a->slot, std::move(value));
}

// Throwing on an unknown name also protects the NameMemo overload: it marks its entry with the
// entity only after this returns, so a failed lookup is not remembered.
const RelationshipDescription& ManagedObject::relationship_for(std::string_view name) const {
    auto* r = entity_->relationship(name);
    if (!r) throw StoreError(StoreError::unknown_key, entity_->name() + " has no relationship " + std::string(name));
    return *r;
}

std::shared_ptr<ManagedObject> ManagedObject::related_one(const RelationshipDescription& relationship) const {
    return context().load_one(const_cast<ManagedObject&>(*this), relationship);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::related_many(const RelationshipDescription& relationship) const {
    // The context takes a mutable record, as it may keep the loaded rows in many_lists_ even
    // though this read is const.
    return context().load_many(const_cast<ManagedObject&>(*this), relationship);
}

std::size_t ManagedObject::related_count(const RelationshipDescription& relationship) const {
    return context().count_many(const_cast<ManagedObject&>(*this), relationship);
}

// Unlike add_related and remove_related, a null target is not skipped but passed on to link_one.
void ManagedObject::set_related_one(const RelationshipDescription& relationship,
                                    const std::shared_ptr<ManagedObject>& target) {
    if (relationship.to_many()) throw StoreError(StoreError::wrong_type, relationship.name + " is to-many");
    context().link_one(*this, relationship, target);
}

void ManagedObject::add_related(const RelationshipDescription& relationship, const std::shared_ptr<ManagedObject>& target) {
    if (!target) return;
    context().link_many(*this, relationship, target, true);
}

void ManagedObject::remove_related(const RelationshipDescription& relationship,
                                   const std::shared_ptr<ManagedObject>& target) {
    if (!target) return;
    context().link_many(*this, relationship, target, false);
}

// Applies only the difference between the current and wanted rows, leaving links in both
// untouched. With current rows 1, 2, 3 and targets 2, 4, 4, it unlinks 1 and 3 and links 4 once.
// Null targets are ignored, and an empty list unlinks everything.
void ManagedObject::set_related_many(const RelationshipDescription& relationship,
                                     const std::vector<std::shared_ptr<ManagedObject>>& targets) {
    auto& ctx = context();
    // This is a copy of the list, so unlinking inside the loop below does not disturb the
    // iteration.
    auto current = ctx.load_many(*this, relationship);
    std::set<std::int64_t> wanted;
    for (auto& t : targets) {
        if (t) wanted.insert(t->row());
    }
    std::set<std::int64_t> present;
    for (auto& c : current) {
        present.insert(c->row());
        if (!wanted.contains(c->row())) ctx.link_many(*this, relationship, c, false);
    }
    for (auto& t : targets) {
        if (t && !present.contains(t->row())) {
            ctx.link_many(*this, relationship, t, true);
            // Recorded at once so that a repeat of the same target later in the list is not linked
            // again.
            present.insert(t->row());
        }
    }
}

}  // namespace vantor::os
