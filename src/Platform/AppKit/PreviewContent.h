#pragma once
#include <gtkmm.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantor {

// What the preview window shows for a file.
enum class preview_content_kind { none, image, text, file_icon };

struct PreviewContent {
    Gtk::Widget* widget = nullptr;  // managed: the container that takes it owns it
    preview_content_kind kind = preview_content_kind::none;
};

// The view of one file: an image (decoded at a bounded size), the start of a text in a read-only view, or the
// file's icon with its name, kind and size. Size -1 reads the file's own size. Never throws: a file that cannot
// be read or decoded gets the icon view.
PreviewContent make_preview_content(const std::filesystem::path& path, const std::string& title, std::int64_t size);

// The content type of a file, from its name and its first bytes ("application/octet-stream" when unknown).
std::string preview_content_type(const std::filesystem::path& path);

}  // namespace vantor
