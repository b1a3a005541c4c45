#pragma once
#include <gtk/gtk.h>

#include <chrono>
#include <string>

namespace vantor::test {

// The shown item of a popover menu or menu bar under `root` whose text is `label` (the first found), or null.
GtkWidget* shown_menu_item(GtkWidget* root, const std::string& label);

// That item once it has stood still for a while (menus slide to their submenus), running the main loop
// meanwhile; null when none did within the timeout.
GtkWidget* still_menu_item(GtkWidget* root, const std::string& label, std::chrono::milliseconds timeout);

// A real click (XTest) in the middle of a shown widget, with the primary button unless told.
void click_middle(GtkWidget* widget, unsigned button = 1);

}  // namespace vantor::test
