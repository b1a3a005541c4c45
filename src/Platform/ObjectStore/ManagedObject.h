#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model.h"
#include "SlotFlags.h"
#include "Value.h"

namespace vantor::os {

class Context;

// A record of the store: the values of one row, owned by the context (transaction or main context) that
// loaded or created it. Typed entity classes derive from it and expose accessors; values are read from
// memory, relationships through the context. Outside its context only object_id() and the values already
// read stay usable.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    ObjectID object_id() const;
    std::int64_t row() const { return row_; }
    bool is_inserted() const { return inserted_; }  // created in the current transaction
    bool is_deleted() const { return deleted_; }
    bool is_deleting() const { return deleting_; }
    // "<CVTAccount 3>": for logs; never attribute values.
    std::string description() const;

    // Life-cycle hooks called by the store.
    virtual void awake_from_insert() {}
    virtual void will_save() {}
    virtual void prepare_for_deletion() {}

    // Whether the attribute was set through its accessor during the current transaction.
    bool has_changed_value(std::string_view attribute) const;

    // The context the record belongs to; throws StoreError outside_context once it has ended.
    Context& context() const;

    // Generic access by slot (the accessors use these) and by name.
    const Value& value_at(int slot) const { return values_.at(static_cast<std::size_t>(slot)); }
    void set_value_at(int slot, Value value);
    // Sets without counting as a change of this transaction (will_save uses it); still saved.
    void set_primitive_value_at(int slot, Value value);
    // Typed setters (out of line: the accessors call them without building values inline).
    void set_int_at(int slot, std::int64_t value);
    void set_real_at(int slot, double value);
    void set_uint_at(int slot, const std::optional<std::uint64_t>& value);
    void set_date_at(int slot, const std::optional<Date>& value);
    void set_text_at(int slot, const std::optional<std::string>& value);
    void set_blob_at(int slot, const std::optional<Blob>& value);
    Value value(std::string_view attribute) const;
    void set_value(std::string_view attribute, Value value);

    std::shared_ptr<ManagedObject> related_one(const RelationshipDescription& relationship) const;
    std::vector<std::shared_ptr<ManagedObject>> related_many(const RelationshipDescription& relationship) const;
    std::size_t related_count(const RelationshipDescription& relationship) const;
    void set_related_one(const RelationshipDescription& relationship, const std::shared_ptr<ManagedObject>& target);
    void add_related(const RelationshipDescription& relationship, const std::shared_ptr<ManagedObject>& target);
    void remove_related(const RelationshipDescription& relationship, const std::shared_ptr<ManagedObject>& target);
    void set_related_many(const RelationshipDescription& relationship,
                          const std::vector<std::shared_ptr<ManagedObject>>& targets);

    const RelationshipDescription& relationship_for(std::string_view name) const;
    int slot_for(std::string_view name) const { return entity_->slot_of(name); }
    // The same, remembered per call site and thread for the entities last asked about: accessors run on every
    // read and write of a record, and a name lookup costs more than the read. A base class's accessors serve
    // several entities in turn (a refresh creates messages, threads and their list rows one after another).
    struct NameMemo {
        struct Way {
            std::uint64_t entity = 0;
            int slot = -1;
            const RelationshipDescription* relationship = nullptr;
        };
        std::array<Way, 4> ways;  // the latest first
        // The entity's way, moved to the front; a fresh one (entity 0) when it was not remembered.
        Way& find(std::uint64_t entity) {
            if (ways[0].entity == entity) return ways[0];
            std::size_t at = 1;
            while (at + 1 < ways.size() && ways[at].entity != entity) ++at;
            if (ways[at].entity != entity) ways[at] = Way{};
            auto way = ways.begin() + static_cast<std::ptrdiff_t>(at);
            std::rotate(ways.begin(), way, way + 1);
            return ways[0];
        }
    };
    int slot_for(std::string_view name, NameMemo& memo) const {
        auto& way = memo.find(entity_->serial());
        if (way.entity == 0) {
            way.slot = entity_->slot_of(name);
            way.entity = entity_->serial();
        }
        return way.slot;
    }
    const RelationshipDescription& relationship_for(std::string_view name, NameMemo& memo) const {
        auto& way = memo.find(entity_->serial());
        if (way.entity == 0) {
            way.relationship = &relationship_for(name);
            way.entity = entity_->serial();
        }
        return *way.relationship;
    }

private:
    friend class Context;
    friend class Savepoint;
    const EntityDescription* entity_ = nullptr;
    std::int64_t row_ = 0;
    // Created in its context while the context's to-many lists had this generation: until they are
    // forgotten, a list of this record that the context has not noted is empty.
    std::uint64_t empty_lists_generation_ = 0;
    // To-many rows the context loaded or kept up to date, in row order; an entry counts only while its
    // generation is the context's. Kept on the record rather than in a table of the context: large
    // transactions look these up for every link they make.
    struct ManyList {
        const RelationshipDescription* relationship;
        std::uint64_t generation;
        std::vector<std::int64_t> rows;
    };
    std::vector<ManyList> many_lists_;
    std::vector<Value> values_;
    std::weak_ptr<Context> context_;
    Context* context_address_ = nullptr;  // valid while context_ has not expired
    SlotFlags changed_slots_;
    SlotFlags dirty_slots_;
    bool dirty_ = false;     // values differ from the row
    bool changed_ = false;   // changed in this transaction (values or relationships)
    bool inserted_ = false;
    bool unwritten_ = false;  // created with its identity; its INSERT waits for the next flush
    bool deleted_ = false;
    bool deleting_ = false;
};

template <AttributeType T>
struct attribute_traits;

#define VANTOR_NUMBER_TRAITS(kind, cpp)                                                         \
    template <>                                                                                 \
    struct attribute_traits<AttributeType::kind> {                                              \
        using type = cpp;                                                                       \
        static type get(const Value& v) { return static_cast<type>(v.as_int().value_or(0)); }   \
        static void set(ManagedObject& o, int slot, type v) { o.set_int_at(slot, v); }          \
    };
VANTOR_NUMBER_TRAITS(int16, std::int16_t)
VANTOR_NUMBER_TRAITS(int32, std::int32_t)
VANTOR_NUMBER_TRAITS(int64, std::int64_t)
#undef VANTOR_NUMBER_TRAITS

template <>
struct attribute_traits<AttributeType::boolean> {
    using type = bool;
    static type get(const Value& v) { return v.as_int().value_or(0) != 0; }
    static void set(ManagedObject& o, int slot, type v) { o.set_int_at(slot, v ? 1 : 0); }
};
template <>
struct attribute_traits<AttributeType::real> {
    using type = double;
    static type get(const Value& v) { return v.as_double().value_or(0.0); }
    static void set(ManagedObject& o, int slot, type v) { o.set_real_at(slot, v); }
};
template <>
struct attribute_traits<AttributeType::decimal> {
    using type = std::optional<std::uint64_t>;
    static type get(const Value& v) { return v.as_uint(); }
    static void set(ManagedObject& o, int slot, const type& v) { o.set_uint_at(slot, v); }
};
template <>
struct attribute_traits<AttributeType::date> {
    using type = std::optional<Date>;
    static type get(const Value& v) { return v.as_date(); }
    static void set(ManagedObject& o, int slot, const type& v) { o.set_date_at(slot, v); }
};
template <>
struct attribute_traits<AttributeType::string> {
    using type = std::optional<std::string>;
    static type get(const Value& v) { return v.as_text(); }
    static void set(ManagedObject& o, int slot, const type& v) { o.set_text_at(slot, v); }
};
template <>
struct attribute_traits<AttributeType::binary> {
    using type = std::optional<Blob>;
    static type get(const Value& v) { return v.as_blob(); }
    static void set(ManagedObject& o, int slot, const type& v) { o.set_blob_at(slot, v); }
};

// Keeps the elements that are of type T.
template <class T>
std::vector<std::shared_ptr<T>> cast_records(const std::vector<std::shared_ptr<ManagedObject>>& records) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(records.size());
    for (auto& r : records) {
        if (auto t = std::dynamic_pointer_cast<T>(r)) out.push_back(std::move(t));
    }
    return out;
}
// The same from a list given away (an accessor's fresh result): the records move rather than being shared again.
template <class T>
std::vector<std::shared_ptr<T>> cast_records(std::vector<std::shared_ptr<ManagedObject>>&& records) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(records.size());
    for (auto& r : records) {
        if (auto t = std::dynamic_pointer_cast<T>(std::move(r))) out.push_back(std::move(t));
    }
    return out;
}

}  // namespace vantor::os
