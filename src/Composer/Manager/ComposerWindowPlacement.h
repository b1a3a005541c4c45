#pragma once
#include <gtkmm.h>

#include <optional>
#include <utility>

namespace vantor {

// How far a new composer window moves from another window of the application that has exactly its origin.
inline constexpr int composer_twin_offset_x = 20;
inline constexpr int composer_twin_offset_y = 50;

// Once the window is mapped, moves it 20 right and 50 down when another visible window of the application
// sits exactly at its origin (again while that spot is taken too), so a second composer never hides the first.
// Only X11 lets a client place its windows; under Wayland the compositor places them and this does nothing.
void offset_from_twin_window(Gtk::Window& window);

// The window's origin on the screen under X11 (the client area's top left corner); none elsewhere or while
// the window is not mapped.
std::optional<std::pair<int, int>> x11_window_origin(Gtk::Window& window);

}  // namespace vantor
