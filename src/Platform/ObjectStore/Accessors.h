/*
 * Expands one macro line per attribute or relationship into ordinary member functions. Each
 * function turns its name into a slot or relationship description through slot_for or
 * relationship_for, then passes that to a generic call such as value_at, related_one or
 * add_related. The class keeps no data of its own for them; values and links are reached through
 * those calls, so the class must inherit them from ManagedObject. Attribute accessors are complete
 * inside the class, while relationship accessors are split into a declaration in the header and a
 * definition in the .cpp.
 */
#pragma once
// Typed accessors of entity classes, generated from the attribute and relationship names of the model.
// Names are looked up in the record's own entity (remembered per call site), so one class serves any model
// that has it.
#include "ManagedObject.h"
#include "TypedKey.h"

// Inside the class: the entity's name as the model knows it.
// key_owner: the class the typed keys generated in it belong to.
#define VANTOR_ENTITY(Class)                              \
    static constexpr const char* entity_name = #Class; \
    using key_owner = Class;

// VANTOR_ATTRIBUTE(subject, string) yields subject() and set_subject(). The name is also turned
// into the text that is looked up, so its spelling must match the model's exactly, and kind must
// be an AttributeType enumerator for which attribute_traits gives type, get and set. Getter and
// setter each have their own memo, one per thread, so threads share none and need no lock for it.
// All records on which that thread calls the function share the memo, so it must not hold anything
// about a single record.
#define VANTOR_ATTRIBUTE(name, kind)                                                                   \
    ::vantor::os::attribute_traits<::vantor::os::AttributeType::kind>::type name() const {             \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_;  \
        const int slot_ = slot_for(#name, memo_);                                                      \
        return ::vantor::os::attribute_traits<::vantor::os::AttributeType::kind>::get(value_at(slot_)); \
    }                                                                                                  \
    void set_##name(const ::vantor::os::attribute_traits<::vantor::os::AttributeType::kind>::type& v) { \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_;  \
        const int slot_ = slot_for(#name, memo_);                                                      \
        ::vantor::os::attribute_traits<::vantor::os::AttributeType::kind>::set(*this, slot_, v);       \
    }

// Declarations in the class; definitions (VANTOR_*_DEF) in the .cpp, where the target type is complete.
#define VANTOR_TO_ONE(name, Target)   \
    std::shared_ptr<Target> name() const; \
    void set_##name(const std::shared_ptr<Target>& value);

// With the name attachments this declares attachments(), attachments_count(),
// add_to_attachments(), remove_from_attachments() and set_attachments(). The getter returns a
// vector by value: adding to or erasing from that vector leaves the relationship as it was, so
// changes have to go through the other functions.
#define VANTOR_TO_MANY(name, Target)                                  \
    std::vector<std::shared_ptr<Target>> name() const;                \
    std::size_t name##_count() const;                                 \
    void add_to_##name(const std::shared_ptr<Target>& value);         \
    void remove_from_##name(const std::shared_ptr<Target>& value);    \
    void set_##name(const std::vector<std::shared_ptr<Target>>& values);

// The cast is checked at run time: the getter gives null when nothing is related and also when the
// related record is not a Target, so null alone does not prove the link is empty. Both the cast
// and the setter's conversion to the base class need Target's full definition, which is why this
// belongs in the .cpp.
#define VANTOR_TO_ONE_DEF(Class, name, Target)                                         \
    std::shared_ptr<Target> Class::name() const {                                      \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_; \
        const auto* rel_ = &relationship_for(#name, memo_);                            \
        return std::dynamic_pointer_cast<Target>(related_one(*rel_));                  \
    }                                                                                  \
    void Class::set_##name(const std::shared_ptr<Target>& value) {                     \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_; \
        const auto* rel_ = &relationship_for(#name, memo_);                            \
        set_related_one(*rel_, value);                                                 \
    }

// The count asks related_count directly, so it neither builds the vector nor casts any record to
// Target. The setter copies the pointers into a new vector because a vector of Target pointers
// does not convert to one of ManagedObject pointers, though each element does; an empty input is
// passed on as an empty vector. Don't put a // comment inside these bodies: the backslash joins
// the lines first, so it would swallow the rest of the macro.
#define VANTOR_TO_MANY_DEF(Class, name, Target)                                                         \
    std::vector<std::shared_ptr<Target>> Class::name() const {                                          \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_; \
        const auto* rel_ = &relationship_for(#name, memo_);                                             \
        return ::vantor::os::cast_records<Target>(related_many(*rel_));                                 \
    }                                                                                                   \
    std::size_t Class::name##_count() const {                                                           \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_; \
        const auto* rel_ = &relationship_for(#name, memo_);                                             \
        return related_count(*rel_);                                                                    \
    }                                                                                                   \
    void Class::add_to_##name(const std::shared_ptr<Target>& value) {                                   \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_; \
        const auto* rel_ = &relationship_for(#name, memo_);                                             \
        add_related(*rel_, value);                                                                      \
    }                                                                                                   \
    void Class::remove_from_##name(const std::shared_ptr<Target>& value) {                              \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_; \
        const auto* rel_ = &relationship_for(#name, memo_);                                             \
        remove_related(*rel_, value);                                                                   \
    }                                                                                                   \
    void Class::set_##name(const std::vector<std::shared_ptr<Target>>& values) {                        \
        thread_local ::vantor::os::ManagedObject::NameMemo memo_; \
        const auto* rel_ = &relationship_for(#name, memo_);                                             \
        set_related_many(*rel_, std::vector<std::shared_ptr<::vantor::os::ManagedObject>>(values.begin(), values.end())); \
    }
