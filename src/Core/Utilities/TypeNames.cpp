/*
 * Turns compiler type information into short readable names, and pairs such a name with an address
 * to describe an object.
 */
#include "TypeNames.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "Platform/Foundation/CResource.h"

namespace vantor {

std::string demangled_type_name(const std::type_info& type) {
    int status = 0;
    // The demangler allocates with malloc, hence std::free; if it fails, the mangled name is used.
    CResource<char, std::free> raw(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status));
    std::string name = (status == 0 && raw) ? raw.get() : type.name();
    // Drop namespaces: keep what follows the last "::" before any template arguments.
    auto angle = name.find('<');
    // Searching back from "<" keeps the arguments whole: "vantor::Box<vantor::Item>" becomes
    // "Box<vantor::Item>", and the loop below makes it "Box<Item>".
    auto colon = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
    if (colon != std::string::npos) name = name.substr(colon + 2);
    for (auto pos = name.find("vantor::"); pos != std::string::npos; pos = name.find("vantor::")) name.erase(pos, 8);
    return name;
}

std::string object_description(const void* object, const std::type_info& type) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return "<" + demangled_type_name(type) + ": " + address + ">";
}

}  // namespace vantor
