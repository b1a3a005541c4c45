/*
 * Translates between the Values records hold and the forms SQLite columns keep, and builds small
 * pieces of SQL text. Encoding is strict about types and lets null through, while decoding turns a
 * null number or link into 0, so a null written to such a column does not come back as null. The
 * encode and decode switches must change together whenever an attribute type gets another stored
 * form.
 */
#include "Codec.h"

#include "StoreError.h"

namespace vantor::os {

namespace {
// Never returns, so the cases below that end with it cannot fall through into the next one.
[[noreturn]] void wrong(const std::string& name, const Value& value) {
    throw StoreError(StoreError::wrong_type, "value " + value.debug_text() + " does not fit " + name);
}
}  // namespace

Value encode_attribute(AttributeType type, const Value& value, const std::string& name) {
    if (value.is_null()) return value;
    switch (type) {
        case AttributeType::int16:
        case AttributeType::int32:
        case AttributeType::int64:
        case AttributeType::boolean:
            // Refused by type before as_int is asked, so a date or a record's id is not stored as
            // a bare number.
            if (value.get_if<ObjectID>() || value.get_if<std::string>() || value.get_if<Blob>() || value.get_if<Date>())
                wrong(name, value);
            return Value(*value.as_int());
        case AttributeType::real:
            // A Date is refused even if as_double has a number for it.
            if (auto d = value.as_double(); d && !value.get_if<Date>()) return Value(*d);
            wrong(name, value);
        case AttributeType::decimal:
            if (value.get_if<std::int64_t>() || value.get_if<std::uint64_t>() || value.get_if<double>())
                return Value(decimal_to_column(*value.as_uint()));
            wrong(name, value);
        case AttributeType::date:
            // Only a Date passes; a plain integer is refused even if it already counts
            // microseconds.
            if (auto d = value.get_if<Date>()) return Value(date_to_micros(*d));
            wrong(name, value);
        case AttributeType::string:
            if (value.get_if<std::string>()) return value;
            wrong(name, value);
        case AttributeType::binary:
            if (value.get_if<Blob>()) return value;
            wrong(name, value);
    }
    wrong(name, value);
}

// Row ids start at 1 here: 7 is stored as 7, while 0 or a negative row becomes null, which
// decode_column reads back as 0. Only the row of an ObjectID is kept, and its entity is not
// checked.
Value encode_link(const Value& value, const std::string& name) {
    if (value.is_null()) return value;
    if (auto id = value.get_if<ObjectID>()) return id->row > 0 ? Value(id->row) : Value();
    if (auto i = value.get_if<std::int64_t>()) return *i > 0 ? Value(*i) : Value();
    wrong(name, value);
}

Value decode_attribute(AttributeType type, const Statement& s, int index) {
    switch (type) {
        case AttributeType::int16:
        case AttributeType::int32:
        case AttributeType::int64:
        case AttributeType::boolean: return Value(s.column_is_null(index) ? std::int64_t(0) : s.column_int(index));
        case AttributeType::real: return Value(s.column_is_null(index) ? 0.0 : s.column_double(index));
        case AttributeType::decimal:
            if (s.column_is_null(index)) return {};
            return Value(decimal_from_column(s.column_int(index)));
        case AttributeType::date:
            if (s.column_is_null(index)) return {};
            return Value(date_from_micros(s.column_int(index)));
        case AttributeType::string:
            // Tested first because column_text gives an empty string for null as well, which would
            // make the two look alike.
            if (s.column_is_null(index)) return {};
            return Value(s.column_text(index));
        case AttributeType::binary:
            if (s.column_is_null(index)) return {};
            return Value(s.column_blob(index));
    }
    return {};
}

// A link is settled before the type is looked at, so column.type plays no part for it.
Value decode_column(const TableDescription::Column& column, const Statement& s, int index) {
    if (column.is_link) return Value(s.column_is_null(index) ? std::int64_t(0) : s.column_int(index));
    return decode_attribute(column.type, s, index);
}

// Matches what decode_column gives for a null column, so a fresh record and a row of nulls read
// the same; keep the two in step.
Value default_value(const TableDescription::Column& column) {
    if (column.is_link) return Value(std::int64_t(0));
    switch (column.type) {
        case AttributeType::int16:
        case AttributeType::int32:
        case AttributeType::int64:
        case AttributeType::boolean: return Value(std::int64_t(0));
        case AttributeType::real: return Value(0.0);
        default: return {};
    }
}

// Doubles each single quote, so O'Neil becomes 'O''Neil'.
std::string model_literal(const std::string& name) {
    std::string out = "'";
    for (char c : name) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// The comma goes before every mark but the first, so 3 gives ?,?,? and 0 gives an empty string.
std::string placeholders(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
    return out;
}

}  // namespace vantor::os
