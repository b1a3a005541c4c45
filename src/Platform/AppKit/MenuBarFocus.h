#pragma once
#include <gtkmm.h>

namespace vantor {

// Gives the keyboard back to the widget that had it before a menu of the window's menu bar opened, once the menu
// closes (Escape, a chosen item, a click elsewhere). GTK leaves it on the bar's item, where the window's single
// keys and the list's arrows reach nothing. Once per window; it lives as long as the window.
void return_focus_after_menu_bar(Gtk::Window& window);

}  // namespace vantor
