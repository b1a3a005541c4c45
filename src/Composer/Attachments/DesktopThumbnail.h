#pragma once
#include <filesystem>

namespace vantor {

// The desktop's thumbnail of a file as its file manager shows it, at least `size` pixels where the desktop
// makes them that large: the one in the thumbnail cache, else one the desktop's thumbnailers make now (run in
// their sandbox by GNOME's thumbnail factory and saved into the cache; a failure is remembered there, so the
// file is not tried again until it changes). Blocking: call it off the main loop. Empty when there is none.
std::filesystem::path desktop_thumbnail_file(const std::filesystem::path& file, int size);

}  // namespace vantor
