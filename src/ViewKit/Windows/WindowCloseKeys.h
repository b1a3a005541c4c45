#pragma once
#include <gtkmm.h>

#include <functional>

namespace vantor {

// Which keys close a window: Ctrl+W always, Escape for panels (a document window leaves Escape to its
// sheets and pop-ups).
enum class close_keys { control_w, control_w_and_escape };

// Closes the window from the keyboard through `close` (the window's own close rules). Caught in the capture
// phase, ahead of the content: the layer views take every key they are given. An open pop-up keeps both
// keys, and a web editor keeps Escape.
void add_window_close_keys(Gtk::Window& window, close_keys keys, std::function<void()> close);

}  // namespace vantor
