// The settings readers under fuzzing are given their file: the process-wide configuration is never asked.
#include <cstdlib>

#include "Core/Config/CVTConfig.h"

namespace vantor {
CVTConfig& CVTConfig::shared() { std::abort(); }
}  // namespace vantor
