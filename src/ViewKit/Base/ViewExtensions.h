#pragma once
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "Platform/Layers/Geometry.h"
#include "ViewKit/Controls/LUMLabelView.h"

namespace vantor {

// One-line constraints between a view and its superview (a CVTView) or a sibling. Each returns the active
// constraint, or none (with the warning "missing superview") when the view has no superview laying out with
// constraints. Insets and gaps are given positive.
using ConstraintRef = Glib::RefPtr<Gtk::Constraint>;
ConstraintRef pin_top_to_superview(Gtk::Widget& view, double constant = 0);
ConstraintRef pin_left_to_superview(Gtk::Widget& view, double constant = 0);
ConstraintRef pin_bottom_to_superview(Gtk::Widget& view, double inset = 0);
ConstraintRef pin_right_to_superview(Gtk::Widget& view, double inset = 0);
ConstraintRef pin_center_x_to_superview(Gtk::Widget& view);
ConstraintRef pin_center_y_to_superview(Gtk::Widget& view);
ConstraintRef pin_width_to_superview(Gtk::Widget& view);
ConstraintRef pin_height_to_superview(Gtk::Widget& view);
void fill_superview_centered(Gtk::Widget& view);
ConstraintRef set_width(Gtk::Widget& view, double constant);
ConstraintRef set_height(Gtk::Widget& view, double constant);
ConstraintRef pin_top_to_bottom_of(Gtk::Widget& view, Gtk::Widget& other, double constant = 0);
ConstraintRef pin_bottom_to_top_of(Gtk::Widget& view, Gtk::Widget& other, double constant = 0);
ConstraintRef pin_left_to_right_of(Gtk::Widget& view, Gtk::Widget& other, double constant = 0);
ConstraintRef pin_right_to_left_of(Gtk::Widget& view, Gtk::Widget& other, double gap = 0);
ConstraintRef pin_left_to_left_of(Gtk::Widget& view, Gtk::Widget& other, double constant = 0);
ConstraintRef pin_right_to_right_of(Gtk::Widget& view, Gtk::Widget& other, double constant = 0);
ConstraintRef pin_center_x_to(Gtk::Widget& view, Gtk::Widget& other, double constant = 0);
ConstraintRef pin_center_y_to(Gtk::Widget& view, Gtk::Widget& other, double constant = 0);

// Visibility without redundant calls.
// Destroys a window now and frees its object two seconds later: GTK may still hand a window closed just before
// (its X events still on their way) one more frame after it is destroyed.
void destroy_window(std::unique_ptr<Gtk::Window> window);

void set_hidden_if_changed(Gtk::Widget& view, bool hidden);
void set_visible_if_changed(Gtk::Widget& view, bool visible);

// Keyboard-style row moves in a list: exactly the neighbouring row, scrolled into view.
void select_previous_row(Gtk::ListBox& list);
void select_next_row(Gtk::ListBox& list);

// A read-only one-line label that truncates its end.
Gtk::Label* make_label_text_field();

// Starts the spinner at once, or stops and hides it a second later unless it has started again meanwhile;
// always from the main loop.
void set_spinner_running(Gtk::Spinner& spinner, bool running);

// The size an attributed text takes in a box of the given width and height (0 × 0 when empty).
layers::Size size_constrained_to(const LUMAttributedString& text, double width, double height);

// A thumbnail of a file at the given size: the desktop's thumbnail when one exists, the image itself for
// image files, else the icon of the file's type. Never empty.
Glib::RefPtr<Gdk::Paintable> quicklook_thumbnail(const std::string& path, bool icon_mode, int width, int height);
// The same, made later on the main loop and handed to the completion.
void request_quicklook_thumbnail(const std::string& path, bool icon_mode, int width, int height,
                                 std::function<void(Glib::RefPtr<Gdk::Paintable>)> completion);

}  // namespace vantor
