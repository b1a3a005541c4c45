#pragma once
#include <string>

#include "Connection.h"
#include "Model.h"
#include "Value.h"

namespace vantor::os {

// Values as SQLite keeps them: dates as microseconds, unsigned identifiers shifted into the signed range,
// links as row ids. Throws StoreError wrong_type for a value that does not fit the attribute.
Value encode_attribute(AttributeType type, const Value& value, const std::string& name);
Value encode_link(const Value& value, const std::string& name);

// A column read back into a Value: links give the row id as an integer (0 for none).
Value decode_column(const TableDescription::Column& column, const Statement& statement, int index);
Value decode_attribute(AttributeType type, const Statement& statement, int index);

// The value a fresh record holds: 0 for numbers, nothing for the rest.
Value default_value(const TableDescription::Column& column);

// A single-quoted SQL literal of a name from the model (entity kinds); never used for outside text.
std::string model_literal(const std::string& name);

// "?,?,?" for n bound values, and how many a statement binds at most in one IN list.
std::string placeholders(std::size_t n);
inline constexpr std::size_t in_list_chunk_size = 500;

}  // namespace vantor::os
