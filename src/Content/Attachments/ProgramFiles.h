#pragma once
#include <filesystem>

namespace vantor {

// Whether the desktop would run the file rather than show it: programs, scripts, desktop launchers and
// installers, by the file's name or by its type as the desktop reads it from name and content.
bool opens_as_program(const std::filesystem::path& file);

}  // namespace vantor
