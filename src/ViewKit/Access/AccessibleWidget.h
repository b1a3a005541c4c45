#pragma once
#include <gtkmm/widget.h>

#include <string>

namespace vantor::accessible {

// The role a widget shows screen readers. GTK fixes it once the widget's accessible context is in use, so call
// this before the widget is first shown; a later call leaves the role as it was and says so in the log.
void set_role(Gtk::Widget& widget, GtkAccessibleRole role);

// The name a screen reader reads for the widget (buttons by their action, fields by their label).
void set_label(Gtk::Widget& widget, const std::string& label);
// The longer text read after the name; the drawn lists keep their focused row's name here.
void set_description(Gtk::Widget& widget, const std::string& description);
// Names a field, and the text inside it that takes the keyboard when it is an entry.
void set_field_label(Gtk::Widget& field, const std::string& label);
// Names the widget by another one (a field by the label beside it).
void set_labelled_by(Gtk::Widget& widget, Gtk::Widget& label);

void set_selected(Gtk::Widget& widget, bool selected);
void set_disabled(Gtk::Widget& widget, bool disabled);
void set_pressed(Gtk::Widget& widget, bool pressed);
void set_has_popup(Gtk::Widget& widget, bool has_popup);

}  // namespace vantor::accessible
