#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Services.h"

namespace vantor {

class CVTMessage;

// What the main window takes from the subsystems beside it. Unset, the reader's pane shows the waiting view.
struct CVTMainWindowHooks {
    static constexpr std::string_view group_name = "mainwindow";
    static CVTMainWindowHooks& shared() { return Services::current().hooks<CVTMainWindowHooks>(); }

    // The reader's controller, as its pane widget; the pointer keeps the controller alive.
    std::function<std::shared_ptr<Gtk::Widget>()> make_reader_pane;

    // The contacts' avatar of a message's sender (black and white, fetched when missing): answers the picture's
    // file or none, and whether that answer is final (a stored picture, or none for good: "not available").
    // Unset, no answer comes and rows keep their initials.
    std::function<void(const std::shared_ptr<CVTMessage>&, bool black_white, bool fetch,
                       std::function<void(std::optional<std::filesystem::path> picture, bool final)>)>
        load_message_icon;

    std::vector<HookPresence> hook_presence() const {
        return {{"make_reader_pane", bool(make_reader_pane)}, {"load_message_icon", bool(load_message_icon)}};
    }
};

}  // namespace vantor
