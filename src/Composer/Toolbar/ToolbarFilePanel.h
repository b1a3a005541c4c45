#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// How a file panel is asked for.
struct ToolbarFilePanel {
    bool multiple = false;
    bool select_folder = false;
    std::vector<std::string> suffixes;  // empty: any file
    std::optional<std::filesystem::path> start_folder;
};

// Shows a panel and hands over the chosen paths, empty when it was cancelled.
using ToolbarFilePanelRunner = std::function<void(Gtk::Window* parent, const ToolbarFilePanel& panel,
                                                  std::function<void(std::vector<std::filesystem::path>)> done)>;

// The desktop's own file chooser (a portal when there is one), modal over the parent.
void run_native_file_panel(Gtk::Window* parent, const ToolbarFilePanel& panel,
                           std::function<void(std::vector<std::filesystem::path>)> done);

}  // namespace vantor
