/*
 * Passes roles, names, relations and states of gtkmm widgets to GTK's C accessibility calls. Apart
 * from set_role, which depends on whether the widget is realized, the setters can be repeated as
 * values change. The update calls take variadic lists, so the closing -1 must stay.
 */
#include "AccessibleWidget.h"

#include "Core/Singletons/Log.h"

namespace vantor::accessible {

// Asking for the role the widget already has returns before the realized check, so repeating a
// call logs nothing.
void set_role(Gtk::Widget& widget, GtkAccessibleRole role) {
    GtkAccessibleRole current = gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget.gobj()));
    if (current == role) return;
    if (widget.get_realized()) {
        log_warn(std::string("accessible role set too late on ") + G_OBJECT_TYPE_NAME(widget.gobj()));
        return;
    }
    g_object_set(widget.gobj(), "accessible-role", role, nullptr);
}

void set_label(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

void set_description(Gtk::Widget& widget, const std::string& description) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
}

// An entry hands its editing to an inner delegate, which is the widget that gets the keyboard
// focus, so a name on the outer field alone would not be on the focused widget.
void set_field_label(Gtk::Widget& field, const std::string& label) {
    set_label(field, label);
    if (!GTK_IS_EDITABLE(field.gobj())) return;
    GtkEditable* inner = gtk_editable_get_delegate(GTK_EDITABLE(field.gobj()));
    if (inner && GTK_WIDGET(inner) != field.gobj())
        gtk_accessible_update_property(GTK_ACCESSIBLE(inner), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

// The relation takes a list of accessibles: nullptr ends that list and -1 ends the relations.
void set_labelled_by(Gtk::Widget& widget, Gtk::Widget& label) {
    gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(), nullptr, -1);
}

void set_selected(Gtk::Widget& widget, bool selected) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, gboolean(selected), -1);
}

void set_disabled(Gtk::Widget& widget, bool disabled) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_DISABLED, gboolean(disabled), -1);
}

// GTK holds pressed as a tristate, unlike the boolean selected and disabled states.
void set_pressed(Gtk::Widget& widget, bool pressed) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                pressed ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

void set_has_popup(Gtk::Widget& widget, bool has_popup) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, gboolean(has_popup), -1);
}

}  // namespace vantor::accessible
