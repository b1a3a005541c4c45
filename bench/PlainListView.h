#pragma once
// The plain baseline of the list benchmarks: GTK's own list view showing a string list, one label a row.
#include <gtk/gtk.h>

namespace bench {

// A list view over the strings (it takes a reference of its own), single selection.
inline GtkWidget* plain_list_view(GtkStringList* strings) {
    auto* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                         gtk_list_item_set_child(item, gtk_label_new(nullptr));
                     }), nullptr);
    g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                         auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                         gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(text));
                     }), nullptr);
    g_object_ref(strings);
    return gtk_list_view_new(GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(strings))), factory);
}

// A list view of rows of up to three lines (a message list's sender, subject and snippet), each `row_height` tall,
// over the strings (it takes a reference of its own), single selection.
template <int row_height>
GtkWidget* plain_row_list_view(GtkStringList* strings) {
    auto* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                         GtkWidget* label = gtk_label_new(nullptr);
                         gtk_widget_set_size_request(label, -1, row_height);
                         gtk_label_set_xalign(GTK_LABEL(label), 0);
                         gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
                         gtk_label_set_lines(GTK_LABEL(label), 3);
                         gtk_list_item_set_child(item, label);
                     }), nullptr);
    g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                         auto* text = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                         gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(text));
                     }), nullptr);
    g_object_ref(strings);  // the selection model takes one reference
    return gtk_list_view_new(GTK_SELECTION_MODEL(gtk_single_selection_new(G_LIST_MODEL(strings))), factory);
}

}  // namespace bench
