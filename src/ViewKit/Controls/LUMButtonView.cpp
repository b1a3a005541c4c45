/*
 * Draws a button from stacked layers and turns presses into status changes and clicks. The base
 * layer holds the image and the label, both made on first use, and the overlay above it carries
 * the grey tint. A press remembers the old status and shows the button as on; the release settles
 * the final status, redraws and then runs the click block. The pop-up variant opens its delegate's
 * menu on the press instead.
 */
#include "LUMButtonView.h"

#include "Core/Singletons/Log.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

namespace {
// The light grey the overlay is tinted with.
layers::Color light_gray(double alpha) { return layers::Color::white(2.0 / 3.0, alpha); }
}  // namespace

// The overlay is added after the base so that its tint covers the content. The image and label go
// inside the base, which keeps them under the tint however late they are made.
void LUMButtonView::setup_layers() {
    base->set_contents_scale(2.0);
    add_sub_view(base);
    base->constrain_fill_superlayer();
    overlay->set_contents_scale(2.0);
    add_sub_view(overlay);
    overlay->constrain_fill_superlayer();
}

const std::shared_ptr<LUMImageView>& LUMButtonView::get_image_view() {
    if (!image_view_) {
        // Asking for the view is enough to switch render_status over to the status images.
        use_images = true;
        auto view = lum_make<LUMImageView>();
        view->set_contents_scale(2.0);
        view->nsview = base->nsview;
        view->propagate_host_view(view->nsview);
        view->set_contents_scale(host_scale());
        view->dark_mode = view->is_dark_mode();
        // Index 0 puts the image beneath a label that was made earlier.
        base->insert_sublayer(view, 0);
        view->constrain_fill_superlayer();
        image_view_ = view;
    }
    return image_view_;
}

const std::shared_ptr<LUMLabelView>& LUMButtonView::get_label() {
    if (!label_) {
        auto label = lum_make<LUMLabelView>();
        label->set_frame(base->bounds());
        label->set_contents_scale(2.0);
        label->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);
        label->text_layer->set_alignment_mode(layers::TextAlignment::center);
        label->text_layer->set_font_name("");
        label->text_layer->set_font_size(13);
        label->text_layer->set_truncation_mode(layers::TextTruncation::end);
        label->nsview = base->nsview;
        label->propagate_host_view(label->nsview);
        label->refresh_scale_and_appearance();
        base->add_sublayer(label);
        label_ = label;
    }
    return label_;
}

// Centres the label vertically on its text height: a frame 30 high with text 16 high puts it at y
// = 7. Since get_label creates the label, a button that has been given a frame has one even if it
// shows only an image.
void LUMButtonView::set_frame(const layers::Rect& frame) {
    LUMOverView::set_frame(frame);
    auto& label = get_label();
    double text_height = label->text_layer->text_size().height;
    label->set_frame({0, (frame.size.height - text_height) * 0.5, label->frame().size.width, text_height});
}

LUMAccessibleInfo LUMButtonView::accessible_info() const {
    LUMAccessibleInfo info;
    info.role = GTK_ACCESSIBLE_ROLE_BUTTON;
    info.label = accessible_label;
    // Reads label_ directly, because a query should not create the label as get_label would.
    if (info.label.empty() && label_) info.label = label_->get_text().value_or("");
    info.disabled = !enabled;
    // Set for toggles only; a mixed toggle reports not pressed.
    if (type == button_type::toggle) info.pressed = status == button_status::on;
    return info;
}

LUMAccessibleInfo LUMPopUpButtonView::accessible_info() const {
    LUMAccessibleInfo info = LUMButtonView::accessible_info();
    info.has_popup = true;
    return info;
}

void LUMButtonView::set_hovering(bool value) {
    LUMOverView::set_hovering(value);
    if (enabled) {
        hover_changed(value);
    } else {
        // Hover and status tints share the overlay's background, so this clears whichever one is
        // showing.
        highlight_overlay(false);
    }
}

void LUMButtonView::highlight_overlay(bool value) {
    overlay->set_background_color(value ? std::optional(light_gray(0.48)) : std::nullopt);
}

// Draws the given state without storing it, so callers set status themselves. A render block takes
// the place of the status images, but the overlay tint still follows in both cases.
void LUMButtonView::render_status(button_status state) {
    if (!enabled) return;
    if (render_status_block) {
        render_status_block(*this, *overlay, state);
    } else if (use_images) {
        // Off shows alternate_image and on shows image.
        auto& shown = state == button_status::off ? alternate_image : state == button_status::mixed ? mixed_image : image;
        get_image_view()->set_contents(shown);
    }
    render_overlay(state);
}

void LUMButtonView::render_overlay(button_status state) {
    if (!enabled || !use_overlay) return;
    switch (state) {
        case button_status::off: overlay->set_background_color(std::nullopt); break;
        case button_status::mixed: overlay->set_background_color(light_gray(0.4)); break;
        case button_status::on: overlay->set_background_color(light_gray(0.8)); break;
    }
}

void LUMButtonView::mouse_down(const LUMEvent&) {
    if (!enabled) return;
    // Kept because status turns on for the length of the press; mouse_up needs the earlier value
    // to flip or restore a toggle.
    cached_status = status;
    status = button_status::on;
    render_status(button_status::on);
}

bool LUMButtonView::event_inside(const LUMEvent& event) const {
    // The bounds are in the view's own coordinates, so the event's point is converted before the
    // test.
    layers::Point p = convert_point_from(event.ns_event.location, nullptr);
    return bounds().contains(p);
}

void LUMButtonView::mouse_up(const LUMEvent& event) {
    if (!enabled) return;
    bool inside = event_inside(event);
    if (type == button_type::toggle) {
        if (!inside) {
            // Released outside: the toggle goes back to what it was and no click is reported.
            status = cached_status;
            render_status(cached_status);
            return;
        }
        // Flips the status from before the press: on becomes off, while off and mixed both become
        // on.
        status = cached_status == button_status::on ? button_status::off : button_status::on;
        render_status(status);
    } else {
        // A plain button returns to off wherever the release happens, but clicks only when it is
        // inside.
        status = button_status::off;
        render_status(button_status::off);
        if (!inside) return;
    }
    // Runs last so the handler sees the settled status. enabled is tested again because a render
    // block run above receives the button and may have disabled it.
    if (enabled && click_block) click_block(*this);
}

void LUMPopUpButtonView::mouse_down(const LUMEvent& event) {
    status = button_status::on;
    render_status(button_status::on);
    // The delegate is held weakly; once it is gone, the press only changes the look.
    if (auto delegate = popupbtn_delegatex.lock()) show_menu(delegate->menu_for_popup_button(*this), event);
}

// Ends the pressed look only; click_block is not run for a pop-up button.
void LUMPopUpButtonView::mouse_up(const LUMEvent&) {
    status = button_status::off;
    render_status(button_status::off);
}

void LUMPopUpButtonView::show_menu(const Glib::RefPtr<Gio::MenuModel>& menu, const LUMEvent&) {
    // The locked pointer keeps the host alive while its menu is opened.
    auto host = nsview.lock();
    if (!host) {
        log_warn("missing nsview");
        return;
    }
    // Near the lower left corner of the hosting view, as the menus of these buttons have always opened.
    layers::Point at{33.0, host->frame_height() - 5};
    if (!host->show_menu(menu, at)) log_warn("cannot create menu event");
}

}  // namespace vantor
