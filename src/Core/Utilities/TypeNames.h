#pragma once
#include <string>
#include <typeinfo>

namespace vantor {

// A class's name as the logs and views show it: demangled, without namespaces (template arguments keep
// their own, but this project's is dropped).
std::string demangled_type_name(const std::type_info& type);

// "<Name: 0x...>": an object named by its class and address, as "deinit" lines and descriptions show it.
std::string object_description(const void* object, const std::type_info& type);

}  // namespace vantor
