#include "MenuWidgets.h"

namespace vantor::test {

namespace {

std::string text_of(GtkWidget* widget) {
    // Menu items are model buttons ("text"); the bar's titles are labels inside its items.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "text")) {
        gchar* text = nullptr;
        g_object_get(widget, "text", &text, nullptr);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    return {};
}

}  // namespace

GtkWidget* shown_menu_item(GtkWidget* root, const std::string& label) {
    if (!root || !gtk_widget_get_mapped(root)) return nullptr;
    std::string type = G_OBJECT_TYPE_NAME(root);
    if ((type == "GtkModelButton" || type == "GtkPopoverMenuBarItem") && text_of(root) == label) return root;
    if (type == "GtkPopoverMenuBarItem") {
        for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_LABEL(child) && text_of(child) == label) return root;
        }
    }
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (auto* found = shown_menu_item(child, label)) return found;
    }
    return nullptr;
}

}  // namespace vantor::test
