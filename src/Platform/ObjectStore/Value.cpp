/*
 * Reads a Value back as a requested type and converts dates to and from numbers. The three numeric
 * readers convert between signed, unsigned and floating-point storage, while text, data, date and
 * identity readers accept only their own type. A null or a mismatch gives nullopt, so callers
 * cannot tell the two apart from the result.
 */
#include "Value.h"

#include <cmath>

namespace vantor::os {

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// emplace destroys the previous alternative first, which frees a boxed text, data or identity.
void Value::assign_int(std::int64_t value) { v_.emplace<std::int64_t>(value); }

std::optional<std::int64_t> Value::as_int() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    // Keeps the 64 bits, so an unsigned value above the signed range comes out negative: 2^63
    // reads as the lowest int64.
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<std::int64_t>(*u);
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

std::optional<std::uint64_t> Value::as_uint() const {
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<std::uint64_t>(*i);
    // Negative doubles become 0, whereas a negative integer above wraps: -1.0 gives 0, but -1
    // gives 2^64 - 1.
    if (auto* d = std::get_if<double>(&v_)) return *d < 0 ? 0 : static_cast<std::uint64_t>(*d);
    return std::nullopt;
}

std::optional<double> Value::as_double() const {
    if (auto* d = std::get_if<double>(&v_)) return *d;
    // Integers beyond 2^53 in magnitude may be rounded, since a double cannot hold them all
    // exactly.
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
    return std::nullopt;
}

std::optional<std::string> Value::as_text() const {
    if (auto* s = get_if<std::string>()) return *s;
    return std::nullopt;
}

std::optional<Blob> Value::as_blob() const {
    if (auto* b = get_if<Blob>()) return *b;
    return std::nullopt;
}

std::optional<Date> Value::as_date() const {
    if (auto* d = std::get_if<Date>(&v_)) return *d;
    return std::nullopt;
}

std::optional<ObjectID> Value::as_object_id() const {
    if (auto* id = get_if<ObjectID>()) return *id;
    return std::nullopt;
}

std::string Value::debug_text() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return "nil"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(std::uint64_t u) const { return std::to_string(u); }
        std::string operator()(double d) const { return std::to_string(d); }
        std::string operator()(const std::string& s) const { return "<text " + std::to_string(s.size()) + ">"; }
        std::string operator()(const Blob& b) const { return "<data " + std::to_string(b.size()) + ">"; }
        std::string operator()(Date d) const { return "<date " + std::to_string(date_to_micros(d)) + ">"; }
        std::string operator()(const ObjectID& id) const { return id.text(); }
    };
    // visit unwraps the boxes, so the visitor needs an overload for each held type, not for
    // ValueBox; a new alternative in Storage needs one here too.
    return visit(Visitor{});
}

std::int64_t date_to_micros(Date date) {
    // The cast truncates toward zero, so anything finer than a microsecond is lost: 1,999 ns gives
    // 1.
    return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
}

Date date_from_micros(std::int64_t micros) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(micros)));
}

std::optional<Date> date_from_unix_millis(double millis) {
    // With nanosecond ticks the limit is 9,223,372,036,854 ms. Both bounds are exclusive, which
    // keeps the multiplication to nanoseconds from overflowing.
    constexpr double limit = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Date::duration::max()).count());
    if (!(millis > -limit && millis < limit)) return std::nullopt;  // NaN fails too
    // A fraction of a millisecond is cut off: 1500.7 becomes 1500.
    return Date(std::chrono::milliseconds(static_cast<std::int64_t>(millis)));
}

}  // namespace vantor::os
