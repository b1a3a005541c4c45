/*
 * Finds GTK menu items by their visible text, waits until they stop moving and clicks them through
 * the X server. The search walks the live widget tree, so an item is found only while its menu is
 * open. Waiting and clicking both run the main loop, so other handlers may run meanwhile.
 */
#include "MenuWidgets.h"

#include <optional>

#include "RealInput.h"

namespace vantor::test {

namespace {

std::string text_of(GtkWidget* widget) {
    // Menu items are model buttons ("text"); the bar's titles are labels inside its items.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "text")) {
        gchar* text = nullptr;
        // g_object_get hands over a copy of the string, freed below.
        g_object_get(widget, "text", &text, nullptr);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    return {};
}

// Runs the main loop for about that long.
void spin_for(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        // Does not block, so the deadline is kept even when no event arrives; the short sleep
        // avoids a busy loop.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
}

}  // namespace

GtkWidget* shown_menu_item(GtkWidget* root, const std::string& label) {
    // An unmapped widget ends the search of its whole subtree, which leaves out closed menus.
    if (!root || !gtk_widget_get_mapped(root)) return nullptr;
    // Compared by type name because GTK has no public header for these classes.
    std::string type = G_OBJECT_TYPE_NAME(root);
    if (type == "GtkModelButton" && text_of(root) == label) return root;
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

// Samples the item's position about every 50 ms and returns it after three unchanged comparisons
// in a row, so four equal samples. A move sets the count back to 0.
GtkWidget* still_menu_item(GtkWidget* root, const std::string& label, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    std::optional<graphene_point_t> last;
    int still = 0;
    while (std::chrono::steady_clock::now() < end) {
        GtkWidget* item = shown_menu_item(root, label);
        graphene_point_t at{};
        if (item && gtk_widget_compute_point(item, GTK_WIDGET(gtk_widget_get_native(item)), &at, &at)) {
            still = last && last->x == at.x && last->y == at.y ? still + 1 : 0;
            last = at;
            if (still >= 3) return item;
        } else {
            // With no last position, the next sample starts the count again at 0.
            last.reset();
        }
        spin_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// Does nothing when no X display can be opened. The press and release are only sent here; the
// widget reacts once the caller runs the main loop again.
void click_middle(GtkWidget* widget, unsigned button) {
    RealInput input(widget);
    if (!input.available()) return;
    input.move(gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0);
    // Lets GTK handle the pointer's arrival before the press.
    spin_for(std::chrono::milliseconds(50));
    input.button(button, true);
    input.button(button, false);
}

}  // namespace vantor::test
