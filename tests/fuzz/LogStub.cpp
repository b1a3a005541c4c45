// The fuzz targets run the parsers without the logger.
#include "Core/Singletons/Log.h"

namespace vantor {
void log_error(std::string_view) {}
void log_warn(std::string_view) {}
void log_info(std::string_view) {}
void log_verbose(std::string_view) {}
}  // namespace vantor
