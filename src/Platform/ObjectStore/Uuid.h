#pragma once
#include <string>

namespace vantor::os {

// A time-ordered (version 7) UUID in its canonical form: 36 characters, upper-case hexadecimal with hyphens.
std::string make_uuid_text();

}  // namespace vantor::os
