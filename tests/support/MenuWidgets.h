#pragma once
#include <gtk/gtk.h>

#include <string>

namespace vantor::test {

// The shown item of a popover menu or menu bar under `root` whose text is `label` (the first found), or null.
GtkWidget* shown_menu_item(GtkWidget* root, const std::string& label);

// A point in the middle of a widget, in its own coordinates.
inline graphene_point_t middle_of(GtkWidget* widget) {
    return {float(gtk_widget_get_width(widget)) / 2, float(gtk_widget_get_height(widget)) / 2};
}

}  // namespace vantor::test
