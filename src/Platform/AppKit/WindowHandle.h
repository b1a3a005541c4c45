#pragma once
#include <gtkmm.h>

#include <functional>
#include <string>

namespace vantor {

// The handle another program takes to place its window over ours ("x11:XID" in hex, "wayland:HANDLE" from the
// compositor's exporter), handed to `done` (empty when the window is not realised or the backend has none).
// Under X11 `done` runs before the call returns; under Wayland once the compositor answers.
void export_window_handle(Gtk::Window* window, std::function<void(std::string)> done);

}  // namespace vantor
