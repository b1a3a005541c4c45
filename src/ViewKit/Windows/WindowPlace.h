#pragma once
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <utility>

namespace vantor {

// Window places, which only X11 lets a client read and set; under Wayland the compositor places windows and
// all of these do nothing (no origin, no move, no moves reported).
using WindowOrigin = std::pair<int, int>;

// How far a new window moves from another window of the application that has exactly its origin.
inline constexpr int window_cascade_x = 20;
inline constexpr int window_cascade_y = 50;

// The mapped window's origin on the screen (its client area's top left corner); none elsewhere.
std::optional<WindowOrigin> x11_window_origin(Gtk::Window& window);

// Room kept above a window for the title bar the window manager adds.
inline constexpr int window_title_allowance = 40;
// The smallest screen every window fits whole, title bar included.
inline constexpr int small_screen_width = 1024;
inline constexpr int small_screen_height = 600;

// The first monitor's area that windows may take (under X11 without the desktop's panels), if any.
std::optional<Gdk::Rectangle> usable_screen_area();

// The window size fitted to the usable screen, room for a title bar kept: never larger than the screen.
std::pair<int, int> fit_to_screen(int width, int height);

// Whether the point lies on one of the display's monitors.
bool on_a_monitor(WindowOrigin point);

// Once the window is mapped: puts it at `stored` when that lies on a monitor, then 20 right and 50 down
// (again while that spot is taken too) when another visible window of the application sits exactly there,
// so a new window never hides the one it came from.
void place_window(Gtk::Window& window, std::optional<WindowOrigin> stored);

// Tells `moved` each time the X server reports that the window moved or changed size, until stopped or
// destroyed.
class X11MoveWatch {
public:
    X11MoveWatch() = default;
    ~X11MoveWatch() { stop(); }
    X11MoveWatch(const X11MoveWatch&) = delete;
    X11MoveWatch& operator=(const X11MoveWatch&) = delete;

    void start(Gtk::Window& window, std::function<void()> moved);
    void stop();

private:
    GObject* display_ = nullptr;
    unsigned long handler_ = 0;
};

}  // namespace vantor
