#pragma once

namespace vantor {

// GTK 4.8 leaves a window's "compute-size" handler on its X11 surface when the window is unrealized, and the
// surface lives on until the server confirms its destruction. An event for it in between (the unmap of a window
// hidden just before it went) asks the surface for a layout, which then measures the freed window: a GLib
// warning, then endless criticals, a hang or a crash. From this call on, every window's surface is handed, as
// the window is unrealized, a handler of its own that keeps the surface's size and holds no window.
// Once per process; later calls do nothing. Call it before a window of ours can be freed.
void guard_window_surfaces();

}  // namespace vantor
