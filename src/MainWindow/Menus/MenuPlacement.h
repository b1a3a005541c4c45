#pragma once
#include <gtkmm.h>

namespace vantor {

// Points a popover at an area of its parent and opens it on the side of that area where the parent's window has
// room for it, below when both have; when neither has, it takes the roomier side and its menu scrolls. So the
// menu stays inside the window, and with the window inside its screen, whatever the screen's size.
void place_inside_window(Gtk::Popover& popover, Gtk::Widget& parent, const Gdk::Rectangle& area);

}  // namespace vantor
