#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Services.h"

namespace vantor {

// What the main window takes from the subsystems beside it. Unset, the reader's pane shows the waiting view.
struct CVTMainWindowHooks {
    static constexpr std::string_view group_name = "mainwindow";
    static CVTMainWindowHooks& shared() { return Services::current().hooks<CVTMainWindowHooks>(); }

    // The reader's controller, as its pane widget; the pointer keeps the controller alive.
    std::function<std::shared_ptr<Gtk::Widget>()> make_reader_pane;

    std::vector<HookPresence> hook_presence() const { return {{"make_reader_pane", bool(make_reader_pane)}}; }
};

}  // namespace vantor
