#pragma once
#include <gdk/gdk.h>
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantor {

// What one drop on the composer's editor brings, in the order the editor takes it: local files, else a
// picture's pixels, else HTML (with its text beside it), else text.
struct DroppedContent {
    std::vector<std::filesystem::path> files;
    Glib::RefPtr<Gdk::Texture> picture;
    std::string html;
    std::string text;
    bool empty() const { return files.empty() && !picture && html.empty() && text.empty(); }
};

// HTML read from a drop is bounded: larger HTML is left for the drop's text.
inline constexpr std::size_t k_dropped_html_limit = 8 * 1024 * 1024;

// Reads the first of those the drop offers and can give, finishes the drop (a copy, or refused when nothing
// could be read) and then tells `done`, on the main thread, once.
void read_drop(GdkDrop* drop, std::function<void(DroppedContent)> done);

}  // namespace vantor
