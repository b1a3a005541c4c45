#include "MenuBarFocus.h"

namespace vantor {

namespace {

constexpr const char* state_key = "vantor-menu-bar-focus";
constexpr const char* watched_key = "vantor-menu-bar-focus-watched";

struct MenuBarFocus {
    GtkWindow* window = nullptr;
    GWeakRef before;  // the last focus outside the menu bar
    guint idle = 0;
    ~MenuBarFocus() {
        if (idle) g_source_remove(idle);
        g_weak_ref_clear(&before);
    }
};

GtkWidget* menu_bar_of(GtkWidget* widget) {
    for (auto* w = widget; w; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_POPOVER_MENU_BAR(w)) return w;
    }
    return nullptr;
}

bool any_popover_shown(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget) && gtk_widget_get_visible(widget)) return true;
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (any_popover_shown(child)) return true;
    }
    return false;
}

gboolean give_back(gpointer data) {
    auto* state = static_cast<MenuBarFocus*>(data);
    state->idle = 0;
    auto* bar = menu_bar_of(gtk_window_get_focus(state->window));
    // The bar holds the keys only while one of its menus is open (the pointer or an arrow may have moved on to
    // the next menu).
    if (!bar || any_popover_shown(bar)) return G_SOURCE_REMOVE;
    auto* before = static_cast<GtkWidget*>(g_weak_ref_get(&state->before));
    bool back = before && gtk_widget_get_mapped(before) && gtk_widget_get_root(before) == GTK_ROOT(state->window) &&
                gtk_widget_grab_focus(before);
    // Nowhere to go back to: no focus at all, which the window's content answers by taking it.
    if (!back) gtk_window_set_focus(state->window, nullptr);
    if (before) g_object_unref(before);
    return G_SOURCE_REMOVE;
}

void give_back_soon(MenuBarFocus* state) {
    // After the close has run its course (GTK moves the focus as the popover goes), yet before the next key.
    if (!state->idle) state->idle = g_idle_add_full(G_PRIORITY_HIGH, give_back, state, nullptr);
}

void menu_closed(GtkPopover*, gpointer data) { give_back_soon(static_cast<MenuBarFocus*>(data)); }

// The popovers of the bar's items, each watched once.
void watch_menus(GtkWidget* widget, MenuBarFocus* state) {
    if (GTK_IS_POPOVER(widget) && !g_object_get_data(G_OBJECT(widget), watched_key)) {
        g_object_set_data(G_OBJECT(widget), watched_key, GINT_TO_POINTER(1));
        g_signal_connect(widget, "closed", G_CALLBACK(menu_closed), state);
    }
    for (auto* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        watch_menus(child, state);
    }
}

void focus_moved(GObject*, GParamSpec*, gpointer data) {
    auto* state = static_cast<MenuBarFocus*>(data);
    auto* focus = gtk_window_get_focus(state->window);
    if (!focus) return;
    if (auto* bar = menu_bar_of(focus)) {
        watch_menus(bar, state);
        // The pointer entering an item takes the focus too, even after a menu closed under it.
        give_back_soon(state);
        return;
    }
    g_weak_ref_set(&state->before, focus);
}

}  // namespace

void return_focus_after_menu_bar(Gtk::Window& window) {
    GObject* object = G_OBJECT(window.gobj());
    if (g_object_get_data(object, state_key)) return;
    auto* state = new MenuBarFocus;
    state->window = window.gobj();
    g_weak_ref_init(&state->before, nullptr);
    g_object_set_data_full(object, state_key, state, [](gpointer data) { delete static_cast<MenuBarFocus*>(data); });
    g_signal_connect(object, "notify::focus-widget", G_CALLBACK(focus_moved), state);
    focus_moved(object, nullptr, state);
}

}  // namespace vantor
