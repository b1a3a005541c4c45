#pragma once
#include <string_view>

namespace vantor {

// The four log functions. log_error returns once every output has the line; the others queue it.
// Lines below the current level are dropped before they are formatted.
void log_error(std::string_view message);
void log_warn(std::string_view message);
void log_info(std::string_view message);
void log_verbose(std::string_view message);

}  // namespace vantor
