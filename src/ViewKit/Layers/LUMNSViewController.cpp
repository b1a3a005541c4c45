/*
 * Routes each pointer, scroll and key event of the hosting widget to one view of a layer tree. A
 * pointer event is hit-tested to a view, then walk_up asks that view and its ancestors one
 * question, and the first to accept gets the hook. A press records its target, so the drags and
 * the release that follow go there without another hit test, while keys go to the first responder
 * wherever the pointer is. The tree exists only after view() has loaded it, and appearance changes
 * before that are ignored.
 */
#include "LUMNSViewController.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

LUMNSViewController::LUMNSViewController() {
    appearance_token_ = NotificationCenter::default_center().add_observer(
        "dark_mode_changed_noty", [this](const Notification&) {
            // Before loading, my_host_layer is null and appearance_changed would dereference it;
            // view_did_load picks up the current appearance later.
            if (is_view_loaded()) appearance_changed();
        },
        nullptr, true);
}

// The observer captures this, so it has to go with the controller. The back pointer is cleared
// while root_view_ still keeps the widget alive, so the widget has no controller left while the
// members are destroyed.
LUMNSViewController::~LUMNSViewController() {
    NotificationCenter::default_center().remove_observer(appearance_token_);
    if (hosting_view_) hosting_view_->controller = nullptr;
}

// Keeps the flag on at most one view: the old holder loses it before the new one gets it. Null
// clears the responder.
void LUMNSViewController::set_my_first_responder(const std::shared_ptr<LUMView>& view) {
    if (view == first_responder_) return;
    if (first_responder_) first_responder_->my_first_responder = false;
    first_responder_ = view;
    if (first_responder_) first_responder_->my_first_responder = true;
}

Gtk::Widget& LUMNSViewController::view() {
    if (!root_view_) {
        // load_view sets root_view_, which is private, so an override has to call the base version
        // or the return below dereferences null.
        load_view();
        view_did_load();
    }
    return *root_view_;
}

void LUMNSViewController::load_view() {
    root_view_ = std::make_unique<LUMNSControllerBbView>();
    hosting_view_ = Gtk::make_managed<LUMNSControllerView>();
    hosting_view_->controller = this;
    my_host_layer = lum_make<LUMHostView>();
    {
        layers::ScopedTransaction quiet(true);
        my_host_layer->set_frame({0, 0, double(hosting_view_->get_width()), double(hosting_view_->get_height())});
    }
    // The handle is set before the appearance is read further down; without it is_dark_mode would
    // answer for the desktop instead of this widget.
    my_host_layer->nsview = hosting_view_->hosting_view();
    my_host_layer->propagate_host_view(my_host_layer->nsview);
    // Before the widget has a native surface there is no window scale to read, so 2.0 stands in
    // until on_scale_factor_changed runs.
    double scale = hosting_view_->get_native() ? hosting_view_->get_scale_factor() : 2.0;
    my_host_layer->set_contents_scale(scale);
    my_host_layer->dark_mode = my_host_layer->is_dark_mode();
    // The window's scale follows the tree (every layer, then the views' own refresh), also when the view was
    // loaded before it had a window.
    hosting_view_->on_scale_factor_changed = [this](int scale) {
        layers::LayerHostWidget::apply_contents_scale(*my_host_layer, scale);
        my_host_layer->refresh_scale_and_appearance();
        for (auto* view : my_host_layer->all_sub_views()) view->refresh_scale_and_appearance();
    };
    hosting_view_->set_root_layer(my_host_layer);
    root_view_->append(*hosting_view_);
}

void LUMNSViewController::view_did_load() {
    dark_mode = is_dark_mode();
    dark_mode_changed();
}

bool LUMNSViewController::is_dark_mode() const { return hosting_view_ && hosting_view_->is_dark_appearance(); }

// The controller updates first, so its dark_mode is current when the views' hooks run. The host
// layer gets only its flag, and its dark_mode_changed is not called here.
void LUMNSViewController::appearance_changed() {
    dark_mode = is_dark_mode();
    dark_mode_changed();
    my_host_layer->dark_mode = my_host_layer->is_dark_mode();
    for (auto* view : my_host_layer->all_sub_views()) view->update_dark_mode();
}

// The question is a pointer to a virtual method, so each view's override answers. If a label
// inside a row declines and the row accepts, the row is returned; plain layers on the way are
// skipped.
LUMView* LUMNSViewController::walk_up(LUMView* hit, Question question, const LUMEvent& event) {
    for (layers::Layer* layer = hit; layer; layer = layer->superlayer()) {
        auto* view = dynamic_cast<LUMView*>(layer);
        if (view && (view->*question)(event)) return view;
    }
    return nullptr;
}

// Turns a routed raw pointer into an owning one. The view must already be owned by a shared_ptr,
// as lum_make arranges, or shared_from_this throws.
std::shared_ptr<LUMView> LUMNSViewController::strong(LUMView* view) {
    return view ? std::static_pointer_cast<LUMView>(view->shared_from_this()) : nullptr;
}

LUMView* LUMNSViewController::hit_layer(const InputEvent& event) {
    if (!my_host_layer) return nullptr;
    // The root view and the tree both have y growing downwards, so the event's point is the tree's point.
    layers::Layer* hit = my_host_layer->hit_test(event.location);
    for (; hit; hit = hit->superlayer()) {
        if (auto* view = dynamic_cast<LUMView*>(hit)) return view;
    }
    return nullptr;
}

void LUMNSViewController::mouse_down(const InputEvent& event) {
    // The views routed to are held for the whole event: a hook may take them out of the tree.
    auto hit = strong(hit_layer(event));
    if (!hit) return;
    LUMEvent e = wrap(event);
    // Focus and press are asked separately and may land on different views. When no view wants
    // focus, the current responder keeps it.
    if (auto* responder = walk_up(hit.get(), &LUMView::accepts_first_responder, e)) set_my_first_responder(strong(responder));
    auto target = strong(walk_up(hit.get(), &LUMView::accepts_mouse_down, e));
    if (!target) {
        // Forgets any earlier target so that the coming release does not reach it.
        my_mouse_down = nullptr;
        return;
    }
    my_mouse_down = target;
    // begin_drag comes before mouse_down, so the base class's my_is_dragging is already true in
    // that hook.
    if (target->accepts_drag(e)) {
        my_dragging = target;
        target->begin_drag(e);
    }
    target->mouse_down(e);
}

void LUMNSViewController::mouse_dragged(const InputEvent& event) {
    // The local copy keeps the view alive even if its hook resets my_dragging.
    if (auto target = my_dragging) target->mouse_dragged(wrap(event));
}

void LUMNSViewController::mouse_up(const InputEvent& event) {
    LUMEvent e = wrap(event);
    if (auto target = my_dragging) {
        // end_drag goes first, so mouse_up sees the base class's my_is_dragging as false. A
        // dragged view is also my_mouse_down, and taking only one branch gives it a single
        // mouse_up.
        target->end_drag(e);
        target->mouse_up(e);
        my_dragging = nullptr;
        my_mouse_down = nullptr;
    } else if (auto down = my_mouse_down) {
        down->mouse_up(e);
        my_mouse_down = nullptr;
    }
}

void LUMNSViewController::right_mouse_down(const InputEvent& event) {
    auto hit = strong(hit_layer(event));
    if (!hit) return;
    // Only remembers the target, or null when none accepts; views have no hook for the right press
    // itself.
    my_right_mouse_down = strong(walk_up(hit.get(), &LUMView::accepts_mouse_down, wrap(event)));
}

void LUMNSViewController::right_mouse_up(const InputEvent& event) {
    if (auto target = my_right_mouse_down) {
        target->right_mouse_up(wrap(event));
        my_right_mouse_down = nullptr;
    }
}

Glib::RefPtr<Gio::MenuModel> LUMNSViewController::menu_for_event(const InputEvent& event) {
    auto hit = strong(hit_layer(event));
    if (!hit) return {};
    LUMEvent e = wrap(event);
    auto target = strong(walk_up(hit.get(), &LUMView::accepts_menu, e));
    return target ? target->menu_for_event(e) : nullptr;
}

void LUMNSViewController::mouse_moved(const InputEvent& event) {
    // Held for the whole event: the exit hook of the view left may remove the view being entered.
    auto hit = strong(hit_layer(event));
    if (!hit) {
        mouse_exited(event);
        return;
    }
    auto target = strong(walk_up(hit.get(), &LUMView::accepts_mouse_over, wrap(event)));
    if (!target) {
        mouse_exited(event);
        return;
    }
    // Motion within the same view fires no hooks. Otherwise the old view's exit runs before
    // my_mouse_over is replaced, because mouse_exited and mouse_entered both take their target
    // from that member.
    if (target == my_mouse_over) return;
    mouse_exited(event);
    my_mouse_over = target;
    mouse_entered(event);
}

void LUMNSViewController::mouse_entered(const InputEvent& event) {
    if (auto target = my_mouse_over) {
        target->my_mouse_is_over = true;
        target->mouse_entered(wrap(event));
    }
}

void LUMNSViewController::mouse_exited(const InputEvent& event) {
    if (auto target = my_mouse_over) {
        // The flag drops before the hook, so a view that redraws there sees itself as not hovered.
        target->my_mouse_is_over = false;
        target->mouse_exited(wrap(event));
        my_mouse_over = nullptr;
    }
}

void LUMNSViewController::scroll_wheel(const InputEvent& event) {
    auto hit = strong(hit_layer(event));
    if (!hit) return;
    LUMEvent e = wrap(event);
    if (auto target = strong(walk_up(hit.get(), &LUMView::accepts_scroll_wheel, e))) target->scroll_wheel(e);
}

bool LUMNSViewController::key_down(const InputEvent& event) {
    auto responder = first_responder_;
    LUMEvent e = wrap(event);
    if (!responder || !responder->accepts_key_events(e)) {
        // Dropped, except Tab: it leaves the hosting view for the next widget.
        return !is_focus_key(event.keyval);
    }
    return responder->key_down(e);
}

bool LUMNSViewController::key_up(const InputEvent& event) {
    auto responder = first_responder_;
    // Views have no key-up hook, so a release that the responder would accept goes on to GTK.
    // Without such a responder it is dropped, except for the Tab keys.
    if (responder && responder->accepts_key_events(wrap(event))) return false;
    return !is_focus_key(event.keyval);
}

bool LUMNSViewController::is_focus_key(unsigned keyval) {
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

}  // namespace vantor
