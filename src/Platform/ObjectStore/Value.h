#pragma once
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantor::os {

using Date = std::chrono::system_clock::time_point;
using Blob = std::vector<std::uint8_t>;

// The identity of a record that stays valid across transactions and queues: the concrete entity and the
// row. Rows are never reused (AUTOINCREMENT), so a stale identity finds nothing rather than another record.
struct ObjectID {
    std::string entity;
    std::int64_t row = 0;

    bool valid() const { return row > 0 && !entity.empty(); }
    bool operator==(const ObjectID&) const = default;
    auto operator<=>(const ObjectID&) const = default;
    std::string text() const { return entity + "/" + std::to_string(row); }
};

struct ObjectIDHash {
    std::size_t operator()(const ObjectID& id) const noexcept {
        return std::hash<std::string>()(id.entity) * 31 + std::hash<std::int64_t>()(id.row);
    }
};

// A heap copy of a wide value, so that a Value stays two words: records keep one per column, and most
// columns hold numbers or nothing. Copies are deep; a moved-from box reads as the empty value.
template <class T>
class ValueBox {
public:
    explicit ValueBox(T value) : p_(std::make_unique<T>(std::move(value))) {}
    ValueBox(const ValueBox& other) : p_(std::make_unique<T>(other.get())) {}
    ValueBox(ValueBox&&) noexcept = default;
    ValueBox& operator=(const ValueBox& other) {
        if (this != &other) p_ = std::make_unique<T>(other.get());
        return *this;
    }
    ValueBox& operator=(ValueBox&&) noexcept = default;
    const T& get() const {
        static const T empty{};
        return p_ ? *p_ : empty;
    }
    bool operator==(const ValueBox& other) const { return get() == other.get(); }

private:
    std::unique_ptr<T> p_;
};

// One attribute value or query argument. Integers keep their signedness so that a Gmail identifier above
// the signed range survives; records convert to their identity.
class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, std::uint64_t, double, Date, ValueBox<std::string>,
                                 ValueBox<Blob>, ValueBox<ObjectID>>;

    Value() = default;
    // Out of line: copying and moving the variant inline trips GCC's uninitialized-use analysis.
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();
    Value(std::nullopt_t) {}
    Value(bool b) : v_(std::int64_t(b ? 1 : 0)) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Value(I i) : v_(integral_storage(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(ValueBox<std::string>(std::string(s))) {}
    Value(std::string s) : v_(ValueBox<std::string>(std::move(s))) {}
    Value(std::string_view s) : v_(ValueBox<std::string>(std::string(s))) {}
    Value(Blob b) : v_(ValueBox<Blob>(std::move(b))) {}
    Value(Date d) : v_(d) {}
    Value(ObjectID id) : v_(ValueBox<ObjectID>(std::move(id))) {}
    template <class T>
    Value(const std::optional<T>& o) : Value(o ? Value(*o) : Value()) {}
    // Records and shadows of records: anything pointer-like with an identity.
    template <class P>
        requires requires(const P& p) {
            { p->object_id() } -> std::convertible_to<ObjectID>;
            static_cast<bool>(p);
        }
    Value(const P& p) : v_(p ? Storage(ValueBox<ObjectID>(ObjectID(p->object_id()))) : Storage()) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    // Replaces the value with an integer in place (link columns hold row ids this way).
    void assign_int(std::int64_t value);

    // Calls f with what the value holds: std::monostate, std::int64_t, std::uint64_t, double, Date, or a
    // const reference to std::string, Blob or ObjectID.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return std::visit(
            [&](const auto& held) -> decltype(auto) {
                if constexpr (requires { held.get(); }) return f(held.get());
                else return f(held);
            },
            v_);
    }

    template <class T>
    const T* get_if() const {
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Blob> || std::is_same_v<T, ObjectID>) {
            auto* box = std::get_if<ValueBox<T>>(&v_);
            return box ? &box->get() : nullptr;
        } else {
            return std::get_if<T>(&v_);
        }
    }

    // Conversions used by typed accessors; a null gives the type's empty value.
    std::optional<std::int64_t> as_int() const;
    std::optional<std::uint64_t> as_uint() const;
    std::optional<double> as_double() const;
    std::optional<std::string> as_text() const;
    std::optional<Blob> as_blob() const;
    std::optional<Date> as_date() const;
    std::optional<ObjectID> as_object_id() const;

    bool operator==(const Value&) const = default;

    // For logs and test messages: never the contents of text or data values.
    std::string debug_text() const;

private:
    template <class I>
    static Storage integral_storage(I i) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            return Storage(std::in_place_type<std::uint64_t>, std::uint64_t(i));
        } else {
            return Storage(std::in_place_type<std::int64_t>, std::int64_t(i));
        }
    }
    Storage v_;
};
static_assert(sizeof(Value) == 16, "records keep one Value per column");

// Dates travel through SQLite as whole microseconds since 1970: exact round trips and numeric order.
std::int64_t date_to_micros(Date date);
Date date_from_micros(std::int64_t micros);
// Milliseconds since 1970 (from a server or a date text); none when the moment lies outside what a date holds
// (a date counts nanoseconds: roughly the years 1678 to 2261) or is no number.
std::optional<Date> date_from_unix_millis(double millis);

// Unsigned 64-bit identifiers are stored shifted into the signed range so that SQLite orders them as numbers.
inline std::int64_t decimal_to_column(std::uint64_t value) {
    return static_cast<std::int64_t>(value ^ 0x8000000000000000ULL);
}
inline std::uint64_t decimal_from_column(std::int64_t column) {
    return static_cast<std::uint64_t>(column) ^ 0x8000000000000000ULL;
}

}  // namespace vantor::os
