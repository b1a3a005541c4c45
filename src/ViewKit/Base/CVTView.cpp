/*
 * Bridges a controller to its GTK widget tree: a constraint container, a root view that forwards
 * appearance changes, and a variant that lets a delegate paint under its children. An appearance
 * notification or a forced appearance ends in the controller's view_appearance_did_change while
 * the back pointer is set.
 */
#include "CVTView.h"

#include "Platform/Foundation/CResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "ViewKit/Layers/LUMView.h"

namespace vantor {

CVTView::CVTView() : Glib::ObjectBase("VantorView") { set_layout_manager(Gtk::ConstraintLayout::create()); }

// GTK expects a widget to have no children left when it is finalized, so each is unparented here,
// first child first.
CVTView::~CVTView() {
    while (Gtk::Widget* child = get_first_child()) child->unparent();
}

void CVTView::add_subview(Gtk::Widget& child) { child.set_parent(*this); }

Glib::RefPtr<Gtk::ConstraintLayout> CVTView::constraint_layout() const {
    return std::dynamic_pointer_cast<Gtk::ConstraintLayout>(const_cast<CVTView*>(this)->get_layout_manager());
}

CVTControllerView::CVTControllerView() {
    token_ = NotificationCenter::default_center().add_observer(
        "dark_mode_changed_noty", [this](const Notification&) {
            // A view with a forced appearance ignores the desktop's change, since its own look
            // stays as it was.
            if (view_controller && !appearance_.forced()) view_controller->view_appearance_did_change();
        },
        nullptr, true);
}

CVTControllerView::~CVTControllerView() { NotificationCenter::default_center().remove_observer(token_); }

bool CVTControllerView::is_dark_appearance() const { return appearance_.is_dark(); }

void CVTControllerView::set_forced_appearance(std::optional<bool> dark) {
    appearance_.force(dark);
    if (view_controller) view_controller->view_appearance_did_change();
}

void CVTControllerDrawView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (auto delegate = draw_delegatex.lock()) {
        Gdk::Rectangle dirty(0, 0, get_width(), get_height());
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
        // The cairo context is released at the end of this block, which completes the delegate's
        // drawing before the children are added over it.
        CResource<cairo_t, cairo_destroy> cr(gtk_snapshot_append_cairo(snapshot->gobj(), &bounds));
        delegate->draw_rect(cr.get(), dirty);
    }
    CVTControllerView::snapshot_vfunc(snapshot);
}

}  // namespace vantor
