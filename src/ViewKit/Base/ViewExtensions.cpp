/*
 * Helpers for GTK widgets: constraint pins, visibility and list selection, labels, window
 * teardown, spinners, text measuring and file thumbnails. The pins go through pin or pin_to_super,
 * which add a required constraint to the layout of the view's parent, so a view must be parented
 * before it is pinned. Spinner changes and thumbnail requests are deferred to the main loop, and
 * window teardown leaves a delayed release behind.
 */
#include "ViewExtensions.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

#include "Core/Singletons/Log.h"
#include "Platform/AppKit/WindowSurfaceGuard.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

using Attr = Gtk::Constraint::Attribute;

namespace {

// Gives null both for a view without a parent and for a parent that uses another kind of layout
// manager; callers treat the two alike.
Glib::RefPtr<Gtk::ConstraintLayout> layout_of(Gtk::Widget* parent) {
    if (!parent) return {};
    return std::dynamic_pointer_cast<Gtk::ConstraintLayout>(parent->get_layout_manager());
}

// target.attribute = source.source_attribute + constant, added to the layout of the view's superview.
ConstraintRef pin(Gtk::Widget& view, Attr attribute, Gtk::Widget* source, Attr source_attribute, double constant) {
    auto layout = layout_of(view.get_parent());
    if (!layout) {
        log_warn("missing superview");
        return {};
    }
    auto target = view.make_refptr_constrainttarget();
    ConstraintRef constraint;
    // Without a source the constraint is a plain constant, as for a fixed width. With one, the
    // source should be a sibling in the same layout, as the constraint is solved there.
    if (source) {
        constraint = Gtk::Constraint::create(target, attribute, Gtk::Constraint::Relation::EQ,
                                             source->make_refptr_constrainttarget(), source_attribute, 1.0, constant,
                                             int(Gtk::Constraint::Strength::REQUIRED));
    } else {
        constraint = Gtk::Constraint::create(target, attribute, Gtk::Constraint::Relation::EQ, constant,
                                             int(Gtk::Constraint::Strength::REQUIRED));
    }
    // Adding does not replace an earlier constraint on the same attribute. To change a pin, keep
    // the returned reference and remove or alter that constraint, or two required ones will
    // compete.
    layout->add_constraint(constraint);
    return constraint;
}

// The superview as a constraint source: GTK names the parent itself with no target.
ConstraintRef pin_to_super(Gtk::Widget& view, Attr attribute, double constant) {
    auto layout = layout_of(view.get_parent());
    if (!layout) {
        log_warn("missing superview");
        return {};
    }
    auto constraint = Gtk::Constraint::create(view.make_refptr_constrainttarget(), attribute, Gtk::Constraint::Relation::EQ,
                                              Glib::RefPtr<Gtk::ConstraintTarget>(), attribute, 1.0, constant,
                                              int(Gtk::Constraint::Strength::REQUIRED));
    layout->add_constraint(constraint);
    return constraint;
}

}  // namespace

ConstraintRef pin_top_to_superview(Gtk::Widget& v, double c) { return pin_to_super(v, Attr::TOP, c); }
ConstraintRef pin_left_to_superview(Gtk::Widget& v, double c) { return pin_to_super(v, Attr::LEFT, c); }
// Insets are given as positive distances inwards and negated here: in a superview 200 high, an
// inset of 10 puts the bottom edge at 200 - 10 = 190.
ConstraintRef pin_bottom_to_superview(Gtk::Widget& v, double inset) { return pin_to_super(v, Attr::BOTTOM, -inset); }
ConstraintRef pin_right_to_superview(Gtk::Widget& v, double inset) { return pin_to_super(v, Attr::RIGHT, -inset); }
ConstraintRef pin_center_x_to_superview(Gtk::Widget& v) { return pin_to_super(v, Attr::CENTER_X, 0); }
ConstraintRef pin_center_y_to_superview(Gtk::Widget& v) { return pin_to_super(v, Attr::CENTER_Y, 0); }
ConstraintRef pin_width_to_superview(Gtk::Widget& v) { return pin_to_super(v, Attr::WIDTH, 0); }
ConstraintRef pin_height_to_superview(Gtk::Widget& v) { return pin_to_super(v, Attr::HEIGHT, 0); }

// Equal size and equal centre together cover the superview without using its edges.
void fill_superview_centered(Gtk::Widget& v) {
    pin_width_to_superview(v);
    pin_height_to_superview(v);
    pin_center_x_to_superview(v);
    pin_center_y_to_superview(v);
}

// An empty result means that no constraint was made and the size request was changed instead. That
// request is a minimum, while the constraint is an exact width.
ConstraintRef set_width(Gtk::Widget& v, double c) {
    if (!layout_of(v.get_parent())) {
        int w = 0, h = 0;
        // The current height request is read back so that setting the width leaves it alone. The
        // cast drops fractions: 99.7 becomes 99.
        v.get_size_request(w, h);
        v.set_size_request(int(c), h);  // no constraint layout around it: a fixed request
        return {};
    }
    return pin(v, Attr::WIDTH, nullptr, Attr::NONE, c);
}

ConstraintRef set_height(Gtk::Widget& v, double c) {
    if (!layout_of(v.get_parent())) {
        int w = 0, h = 0;
        v.get_size_request(w, h);
        v.set_size_request(w, int(c));
        return {};
    }
    return pin(v, Attr::HEIGHT, nullptr, Attr::NONE, c);
}

ConstraintRef pin_top_to_bottom_of(Gtk::Widget& v, Gtk::Widget& o, double c) { return pin(v, Attr::TOP, &o, Attr::BOTTOM, c); }
ConstraintRef pin_bottom_to_top_of(Gtk::Widget& v, Gtk::Widget& o, double c) { return pin(v, Attr::BOTTOM, &o, Attr::TOP, c); }
ConstraintRef pin_left_to_right_of(Gtk::Widget& v, Gtk::Widget& o, double c) { return pin(v, Attr::LEFT, &o, Attr::RIGHT, c); }
// The gap is negated because the view lies to the left: with the other's left edge at 100 and a
// gap of 8, the view's right edge lands at 92.
ConstraintRef pin_right_to_left_of(Gtk::Widget& v, Gtk::Widget& o, double gap) { return pin(v, Attr::RIGHT, &o, Attr::LEFT, -gap); }
ConstraintRef pin_left_to_left_of(Gtk::Widget& v, Gtk::Widget& o, double c) { return pin(v, Attr::LEFT, &o, Attr::LEFT, c); }
ConstraintRef pin_right_to_right_of(Gtk::Widget& v, Gtk::Widget& o, double c) { return pin(v, Attr::RIGHT, &o, Attr::RIGHT, c); }
ConstraintRef pin_center_x_to(Gtk::Widget& v, Gtk::Widget& o, double c) { return pin(v, Attr::CENTER_X, &o, Attr::CENTER_X, c); }
ConstraintRef pin_center_y_to(Gtk::Widget& v, Gtk::Widget& o, double c) { return pin(v, Attr::CENTER_Y, &o, Attr::CENTER_Y, c); }

void set_hidden_if_changed(Gtk::Widget& view, bool hidden) {
    // Visible equal to hidden means the view is in the opposite state to the one asked for;
    // otherwise the setter is skipped.
    if (view.get_visible() == hidden) view.set_visible(!hidden);
}

void set_visible_if_changed(Gtk::Widget& view, bool visible) {
    if (view.get_visible() != visible) view.set_visible(visible);
}

namespace {
// Walks the rows until the list returns null, so the cost grows with the list's length.
int row_count(Gtk::ListBox& list) {
    int count = 0;
    while (list.get_row_at_index(count)) ++count;
    return count;
}

void select_row_at(Gtk::ListBox& list, int index) {
    // Makes stepping stop at the ends: from row 0 the previous index is -1, and from row 4 of 5
    // the next is 5, and both leave the selection as it is.
    if (index < 0 || index >= row_count(list)) return;
    auto* row = list.get_row_at_index(index);
    // In a list that allows several selected rows, selecting adds to the selection, so the old one
    // is cleared first.
    list.unselect_all();
    list.select_row(*row);
    row->grab_focus();  // brings the row into view inside a scrolled window
}
}  // namespace

void select_previous_row(Gtk::ListBox& list) {
    auto* selected = list.get_selected_row();
    if (!selected) return;
    select_row_at(list, selected->get_index() - 1);
}

void select_next_row(Gtk::ListBox& list) {
    auto* selected = list.get_selected_row();
    // With nothing selected, stepping forward starts at the first row, whereas stepping back does
    // nothing.
    select_row_at(list, selected ? selected->get_index() + 1 : 0);
}

Gtk::Label* make_label_text_field() {
    // A managed label belongs to the container it is put in, so the caller must add it to one and
    // not delete it.
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    label->set_selectable(false);
    label->set_focusable(false);
    label->set_xalign(0);
    return label;
}

void destroy_window(std::unique_ptr<Gtk::Window> window) {
    if (!window) return;
    guard_window_surfaces();
    // The extra reference keeps the GObject in memory after the C++ window is deleted on the next
    // line. The timeout drops it about two seconds later, so work still pending in the main loop
    // can finish with the object; the loop must keep running for that.
    GObject* kept = G_OBJECT(g_object_ref(window->gobj()));
    window.reset();
    g_timeout_add_seconds(2, [](gpointer object) { g_object_unref(object); return G_SOURCE_REMOVE; }, kept);
}

void set_spinner_running(Gtk::Spinner& spinner, bool running) {
    // Each start bumps the spinner's generation; a stop still waiting out its second when a start comes finds
    // another generation and leaves the new work's spinner alone.
    static const GQuark generation_key = g_quark_from_static_string("vantor-spinner-generation");
    // Unset data reads as null, which counts as generation 0, so a new spinner needs no
    // preparation.
    auto generation = [&spinner] {
        return GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(spinner.gobj()), generation_key));
    };
    // sigc slots bound to the widget are dropped if it is destroyed before they run.
    sigc::slot<void()> change = sigc::track_obj(
        [&spinner, running, generation] {
            if (running) {
                g_object_set_qdata(G_OBJECT(spinner.gobj()), generation_key, GUINT_TO_POINTER(generation() + 1));
                spinner.set_visible(true);
                spinner.start();
                return;
            }
            // The generation is noted when the stop runs, not when its second is over. Say a stop
            // notes 3 and a start then makes it 4: the timer sees 4, not 3, and returns. With no
            // start in between, the spinner halts and hides, so short pauses between two pieces of
            // work do not make it flicker.
            Glib::signal_timeout().connect_once(sigc::track_obj(
                                                    [&spinner, generation, since = generation()] {
                                                        if (generation() != since) return;
                                                        spinner.stop();
                                                        spinner.set_visible(false);
                                                    },
                                                    spinner),
                                                1000);
        },
        spinner);
    // The main queue, not an idle source: a spinning spinner redraws above idle priority, and on a busy machine
    // its frames would hold its own stop back for good.
    main_queue::async([change] { change(); });
}

// The measured size is cut to the limits on each axis: text measuring 120 × 50 within 100 × 40
// gives 100 × 40. Empty markup gives zero without measuring.
layers::Size size_constrained_to(const LUMAttributedString& text, double width, double height) {
    if (text.markup.empty()) return {0, 0};
    layers::Size used = layers::measure_text(text.markup, true, text.font_family, text.font_size, false, width);
    return {std::min(used.width, width), std::min(used.height, height)};
}

// Tries the desktop's cached thumbnail, then the file itself as an image, then an icon for its
// content type. The files are read synchronously, so the caller waits.
Glib::RefPtr<Gdk::Paintable> quicklook_thumbnail(const std::string& path, bool icon_mode, int width, int height) {
    (void)icon_mode;  // the desktop's thumbnails carry no icon frame
    auto file = Gio::File::create_for_path(path);
    std::string source = path;
    try {
        auto info = file->query_info(G_FILE_ATTRIBUTE_THUMBNAIL_PATH "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE);
        if (auto thumbnail = info->get_attribute_byte_string(G_FILE_ATTRIBUTE_THUMBNAIL_PATH); !thumbnail.empty()) {
            source = thumbnail;
        }
        // The picture is stretched to exactly width × height, as keeping the aspect ratio is
        // turned off. A file that is no image gives null here, not an exception, and falls through
        // to the icon.
        g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_file_at_scale(source.c_str(), width, height, FALSE, nullptr);
        if (pixbuf) return Glib::wrap(gdk_texture_new_for_pixbuf(pixbuf));
    } catch (const Glib::Error&) {
        // unreadable: the generic icon below
    }
    auto icon_theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    Glib::RefPtr<Gio::Icon> icon;
    try {
        // Asked again because the first query may be what failed; if this one throws too, as for a
        // missing file, a plain text icon is used.
        auto info = file->query_info(G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE);
        icon = Gio::content_type_get_icon(info->get_content_type());
    } catch (const Glib::Error&) {
        icon = Gio::ThemedIcon::create("text-x-generic");
    }
    // Icons are square, so the longer side decides: 64 × 48 asks for a 64-pixel icon.
    return icon_theme->lookup_icon(icon, std::max(width, height), 1, Gtk::TextDirection::NONE, Gtk::IconLookupFlags::FORCE_REGULAR);
}

void request_quicklook_thumbnail(const std::string& path, bool icon_mode, int width, int height,
                                 std::function<void(Glib::RefPtr<Gdk::Paintable>)> completion) {
    // The arguments are copied because the call returns before the idle handler runs. Loading and
    // completion both happen in the main loop, so completion may touch widgets, but whatever it
    // captures must still be alive by then.
    Glib::signal_idle().connect_once([=] { completion(quicklook_thumbnail(path, icon_mode, width, height)); });
}

}  // namespace vantor
