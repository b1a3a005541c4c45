/*
 * Draws the composer's two send buttons and keeps their colours, visibility and enabled state in
 * step with the message. Each change of the message reaches refresh_buttons, which passes through
 * the main queue to update_buttons, where both buttons are set from what the message reports. A
 * click travels the other way, through send_clicked to the delegate, with a flag that tells the
 * buttons apart. The controller must be owned by a shared_ptr before its buttons are made or a
 * message is set, since both hand out references to itself.
 */
#include "CVTComposerButtonsViewController.h"

#include <algorithm>
#include <cmath>

#include "ViewKit/Access/AccessibleWidget.h"
#include "Platform/Foundation/MainQueue.h"
#include "ViewKit/CVTColor.h"
#include "ViewKit/CVTColorManager.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

layers::Color grey_half() { return CVTColor::light_gray_color().with_alpha(0.5).layer_color(); }

// A button whose click asks the controller, while it lives, for a send with that archive flag.
std::shared_ptr<LUMSendButtonView> send_button(const std::string& name, const std::string& title,
                                               std::weak_ptr<CVTComposerButtonsViewController> controller, std::int16_t send_archive) {
    // The click holds the controller weakly: the controller owns the button and the button owns
    // this closure, so a strong reference would keep both alive for good.
    auto button = lum_make<LUMSendButtonView>();
    button->set_name(name);
    button->get_label()->text_layer->set_string(title);
    button->click_block = [controller = std::move(controller), send_archive](LUMButtonView&) {
        if (auto alive = controller.lock()) alive->send_clicked(send_archive);
    };
    return button;
}

}  // namespace

// --- the button ---

void LUMSendButtonView::setup_layers() {
    LUMButtonView::setup_layers();
    enable_hover = true;
    set_background_color(layers::Color::clear());
    auto& label = get_label();
    label->custom_color = true;
    label->text_layer->set_font_size(13);
    set_border_width(1);
    set_corner_radius(8);
    type = button_type::standard;
    // Colours come last, so that the fill for the current state replaces the clear background set
    // above.
    update_colors();
}

void LUMSendButtonView::hover_changed(bool value) {
    // While the button is on, the hover overlay is emptied so that it does not cover the fill
    // chosen by update_colors.
    if (value && status == button_status::on) overlay->set_background_color(std::nullopt);
    update_colors();
}

void LUMSendButtonView::render_status(button_status state) {
    LUMButtonView::render_status(state);
    update_colors();
}

void LUMSendButtonView::update_dark_mode() {
    LUMButtonView::update_dark_mode();
    update_colors();
}

// Reads enabled, status and dark_mode, and repaints from them alone. Setting enabled does not
// repaint by itself, so whoever changes it calls this afterwards, as update_buttons does.
void LUMSendButtonView::update_colors() {
    auto& text = *get_label()->text_layer;
    set_border_color(grey_half());
    if (enabled) {
        text.set_foreground_color(layers::Color::white(1));
        set_background_color(status != button_status::off ? layers::Color::rgb(0, 0, 0)
                                                          : CVTColorManager::shared().accent.layer_color());
    } else {
        // A disabled button has no fill, only the border and half-transparent text.
        set_background_color(std::nullopt);
        text.set_foreground_color(dark_mode ? layers::Color::white(1, 0.5) : grey_half());
    }
}

// --- the controller ---

const std::shared_ptr<LUMSendButtonView>& CVTComposerButtonsViewController::send_btn() {
    if (!send_btn_) send_btn_ = send_button("send_btn", _("Send"), weak_from_this(), 0);
    return send_btn_;
}

// The button says it archives: its send archives the answered thread.
const std::shared_ptr<LUMSendButtonView>& CVTComposerButtonsViewController::send_and_archive_btn() {
    if (!send_and_archive_btn_) send_and_archive_btn_ = send_button("send_and_archive_btn", _("Send And Archive"), weak_from_this(), 1);
    return send_and_archive_btn_;
}

void CVTComposerButtonsViewController::view_did_load() {
    LUMNSViewController::view_did_load();
    accessible::set_label(*hosting_view(), _("Send"));
    setup_buttons();
}

void CVTComposerButtonsViewController::setup_buttons() {
    constexpr double right_inset = 10, gap = 5, height = 24;
    // Each title keeps a margin clear of the rounded corners, whatever the desktop's font makes of it.
    auto width_for = [](LUMSendButtonView& button, double least) {
        // A title 70.3 wide gives 71 + 24 = 95, which beats the least width of 80; one 30 wide
        // gives 54 and takes the 80.
        return std::max(least, std::ceil(button.get_label()->text_layer->text_size().width) + 24);
    };
    const double send_width = width_for(*send_btn(), 80), archive_width = width_for(*send_and_archive_btn(), 120);
    // Send is pinned to the right edge first, because Send And Archive is then placed against its
    // left edge.
    const auto& send = send_btn();
    my_host_layer->add_sub_view(send);
    send->constrain_min_y_to_superlayer(std::nullopt, 0);
    send->constrain_max_x_to_superlayer(right_inset);
    send->constrain_width_to_superlayer(send_width, 0);
    send->constrain_height_to_superlayer(height, 0);
    const auto& archive = send_and_archive_btn();
    // Hidden until update_buttons, at the end of this method, finds that the message can be
    // archived.
    archive->set_hidden(true);
    my_host_layer->add_sub_view(archive);
    archive->constrain_min_y_to_superlayer(std::nullopt, 0);
    archive->constrain_max_x_to_min_x_of(*send, std::nullopt, gap);
    archive->constrain_width_to_superlayer(archive_width, 0);
    archive->constrain_height_to_superlayer(height, 0);
    // The room both buttons take: less of it would cut Send And Archive on its left.
    hosting_view()->set_size_request(int(archive_width + gap + send_width + right_inset), int(height));
    update_buttons();
}

void CVTComposerButtonsViewController::set_composer_message(std::shared_ptr<CVTComposerMessageProtocol> message) {
    // The old message is left before the pointer is replaced; otherwise its changes would go on
    // refreshing these buttons. Either message may be null.
    if (composer_message) composer_message->listeners().remove(shared_from_this());
    composer_message = std::move(message);
    if (composer_message) composer_message->listeners().add(shared_from_this());
    refresh_buttons();
}

void CVTComposerButtonsViewController::refresh_buttons() {
    main_queue::run_or_async([weak = weak_from_this()] {
        if (auto alive = weak.lock()) alive->update_buttons();
    });
}

void CVTComposerButtonsViewController::update_buttons() {
    // Without a message both answers are false: Send And Archive is hidden and both buttons are
    // disabled.
    bool can_archive = composer_message && composer_message->can_send_and_archive();
    bool can_send = composer_message && composer_message->has_recipients();
    const auto& archive = send_and_archive_btn();
    // Equal values mean that the visibility is the opposite of what is wanted, so set_hidden is
    // called only on a real change.
    if (archive->hidden() == can_archive) archive->set_hidden(!can_archive);
    for (const auto& button : {send_btn(), archive}) {
        button->enabled = can_send;
        button->update_colors();
    }
}

void CVTComposerButtonsViewController::send_clicked(std::int16_t send_archive) {
    if (auto delegate = composer_buttons_delegatex.lock()) delegate->composer_send(send_archive);
}

}  // namespace vantor
