#pragma once
// Typed attribute and relationship keys. An entity's table declares them next to its accessors
// (CVTFolder::k_folderType), so a query names only attributes the entity has and compares them only with
// values of the attribute's own type: a misspelt key or a value of the wrong enumeration does not compile.
// They build the same Predicate objects as key("name"), with the same names and values.
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ManagedObject.h"
#include "Predicate.h"

namespace vantor::os {

namespace typed_key_detail {
template <class T>
struct without_optional { using type = T; };
template <class T>
struct without_optional<std::optional<T>> { using type = T; };
}  // namespace typed_key_detail

// The C++ type a key compares with: the accessor's type (without its optional), or the enumeration the
// entity table names for an integer attribute.
template <AttributeType Kind, class Enum = void>
struct key_value {
    using type = typename typed_key_detail::without_optional<typename attribute_traits<Kind>::type>::type;
};
template <AttributeType Kind, class Enum>
    requires(!std::is_void_v<Enum>)
struct key_value<Kind, Enum> {
    static_assert(std::is_enum_v<Enum>, "only an enumeration may stand for an integer attribute");
    static_assert(Kind == AttributeType::int16 || Kind == AttributeType::int32 || Kind == AttributeType::int64,
                  "an enumeration is stored in an integer attribute");
    using type = Enum;
};
template <AttributeType Kind, class Enum = void>
using key_value_t = typename key_value<Kind, Enum>::type;

// The stored form of a compared value: enumerations by their raw value.
template <class T>
Value key_argument(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return Value(std::to_underlying(value));
    } else {
        return Value(value);
    }
}

// The comparisons every attribute key offers; Derived gives the key path.
template <class Derived, class T>
class AttributeComparisons {
public:
    using value_type = T;

    Predicate operator==(const T& v) const { return compare(Comparison::equal, v); }
    Predicate operator!=(const T& v) const { return compare(Comparison::not_equal, v); }
    Predicate operator<(const T& v) const { return compare(Comparison::less, v); }
    Predicate operator<=(const T& v) const { return compare(Comparison::less_equal, v); }
    Predicate operator>(const T& v) const { return compare(Comparison::greater, v); }
    Predicate operator>=(const T& v) const { return compare(Comparison::greater_equal, v); }

    template <class Range>
        requires requires(const Range& r) {
            r.begin();
            r.end();
            { *r.begin() } -> std::convertible_to<T>;
        }
    Predicate in(const Range& range) const {
        return Predicate::compare(path_of(), Comparison::in, arguments(range));
    }
    template <class Range>
        requires requires(const Range& r) {
            r.begin();
            r.end();
            { *r.begin() } -> std::convertible_to<T>;
        }
    Predicate not_in(const Range& range) const {
        return Predicate::compare(path_of(), Comparison::not_in, arguments(range));
    }

    Predicate equals(const T& v, unsigned options) const
        requires std::same_as<T, std::string>
    {
        return Predicate::compare(path_of(), Comparison::equal, {Value(v)}, options);
    }
    Predicate contains(std::string text, unsigned options = exact) const
        requires std::same_as<T, std::string>
    {
        return Key(path_of()).contains(std::move(text), options);
    }
    Predicate begins_with(std::string text, unsigned options = exact) const
        requires std::same_as<T, std::string>
    {
        return Key(path_of()).begins_with(std::move(text), options);
    }
    Predicate ends_with(std::string text, unsigned options = exact) const
        requires std::same_as<T, std::string>
    {
        return Key(path_of()).ends_with(std::move(text), options);
    }
    Predicate like(std::string pattern, unsigned options = exact) const
        requires std::same_as<T, std::string>
    {
        return Key(path_of()).like(std::move(pattern), options);
    }

    Predicate is_null() const { return Key(path_of()).is_null(); }
    Predicate not_null() const { return Key(path_of()).not_null(); }

private:
    std::string path_of() const { return static_cast<const Derived&>(*this).path(); }
    Predicate compare(Comparison op, const T& v) const { return Predicate::compare(path_of(), op, {key_argument(v)}); }
    template <class Range>
    static std::vector<Value> arguments(const Range& range) {
        std::vector<Value> values;
        for (const auto& item : range) values.push_back(key_argument(static_cast<T>(item)));
        return values;
    }
};

// The name of a key the entity table declares on Owner.
template <class Owner>
class KeyName {
public:
    using owner_type = Owner;
    constexpr explicit KeyName(const char* name) : name_(name) {}
    constexpr const char* name() const { return name_; }
    std::string path() const { return name_; }

private:
    const char* name_;
};

// A key path that starts on Owner and runs through to-one relationships ("folder.account.accountState").
template <class Owner>
class KeyPathName {
public:
    using owner_type = Owner;
    explicit KeyPathName(std::string path) : path_(std::move(path)) {}
    std::string path() const { return path_; }

private:
    std::string path_;
};

template <class Owner, class T>
class AttributeKey : public KeyName<Owner>, public AttributeComparisons<AttributeKey<Owner, T>, T> {
public:
    using KeyName<Owner>::KeyName;
};

template <class Owner, class T>
class AttributePath : public KeyPathName<Owner>, public AttributeComparisons<AttributePath<Owner, T>, T> {
public:
    using KeyPathName<Owner>::KeyPathName;
};

// A record compared by identity: its ObjectID, or a record or shadow of the target entity (or of an entity
// derived from it).
template <class Target, class P>
concept record_of = requires(const P& p) {
    { p->object_id() } -> std::convertible_to<ObjectID>;
    static_cast<bool>(p);
} && std::derived_from<std::remove_cvref_t<decltype(*std::declval<const P&>())>, Target>;

template <class Derived, class Target>
class RecordComparisons {
public:
    Predicate operator==(const ObjectID& id) const { return Key(path_of()) == Value(id); }
    Predicate operator!=(const ObjectID& id) const { return Key(path_of()) != Value(id); }
    template <class P>
        requires record_of<Target, P>
    Predicate operator==(const P& record) const { return Key(path_of()) == Value(record); }
    template <class P>
        requires record_of<Target, P>
    Predicate operator!=(const P& record) const { return Key(path_of()) != Value(record); }
    Predicate is_null() const { return Key(path_of()).is_null(); }
    Predicate not_null() const { return Key(path_of()).not_null(); }

private:
    std::string path_of() const { return static_cast<const Derived&>(*this).path(); }
};

template <class Owner, class Target>
class ToOnePath;

// A to-one relationship of Owner. `/` continues the path into the target's keys.
template <class Derived, class Owner, class Target>
class ToOneSteps : public RecordComparisons<Derived, Target> {
public:
    template <class KeyOwner, class T>
        requires std::derived_from<Target, KeyOwner>
    AttributePath<Owner, T> operator/(const AttributeKey<KeyOwner, T>& next) const {
        return AttributePath<Owner, T>(joined(next.name()));
    }
    template <class Derived2, class KeyOwner, class Target2>
        requires std::derived_from<Target, KeyOwner>
    ToOnePath<Owner, Target2> operator/(const ToOneSteps<Derived2, KeyOwner, Target2>& next) const {
        return ToOnePath<Owner, Target2>(joined(static_cast<const Derived2&>(next).path()));
    }

private:
    std::string joined(const std::string& next) const { return static_cast<const Derived&>(*this).path() + "." + next; }
};

template <class Owner, class Target>
class ToOneKey : public KeyName<Owner>, public ToOneSteps<ToOneKey<Owner, Target>, Owner, Target> {
public:
    using KeyName<Owner>::KeyName;
};

template <class Owner, class Target>
class ToOnePath : public KeyPathName<Owner>, public ToOneSteps<ToOnePath<Owner, Target>, Owner, Target> {
public:
    using KeyPathName<Owner>::KeyPathName;
};

// A to-many relationship of Owner: `== record` holds when the record is among the related ones.
template <class Owner, class Target>
class ToManyKey : public KeyName<Owner>, public RecordComparisons<ToManyKey<Owner, Target>, Target> {
public:
    using KeyName<Owner>::KeyName;
    CountKey count() const { return CountKey(this->path()); }
};

}  // namespace vantor::os

// Inside an entity class (after VANTOR_ENTITY, or with key_owner declared): the typed keys of its table.
#define VANTOR_ATTRIBUTE_KEY(name, kind, ...)                                                              \
    static constexpr ::vantor::os::AttributeKey<key_owner,                                                 \
                                                ::vantor::os::key_value_t<::vantor::os::AttributeType::kind \
                                                                              __VA_OPT__(, __VA_ARGS__)>> \
        k_##name{#name};
#define VANTOR_TO_ONE_KEY(name, Target) static constexpr ::vantor::os::ToOneKey<key_owner, Target> k_##name{#name};
#define VANTOR_TO_MANY_KEY(name, Target) static constexpr ::vantor::os::ToManyKey<key_owner, Target> k_##name{#name};

// An integer attribute read and written as the enumeration the table names: nothing when the stored number
// is no case of it. The enumeration's header declares from_raw(std::type_identity<Enum>, raw).
#define VANTOR_ENUM_ATTRIBUTE(name, kind, Enum)                                                       \
    std::optional<Enum> name##_case() const { return from_raw(std::type_identity<Enum>{}, name()); } \
    void set_##name(Enum v) { set_##name(std::to_underlying(v)); }
