#pragma once
#include <filesystem>

namespace vantor {

// Shows the file, selected in its folder, in the desktop's file manager (org.freedesktop.FileManager1), or
// opens its folder when no file manager answers on the session bus. Main thread.
void reveal_in_desktop_file_manager(const std::filesystem::path& file);

}  // namespace vantor
