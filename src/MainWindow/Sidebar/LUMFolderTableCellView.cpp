/*
 * Draws the two parts of a sidebar account group: the folder rows and the account header above
 * them. A row refills its texts when it gets an object, finds a newer record or sees the dark mode
 * change, and then recolours through update_selection_look, which a change of selection calls
 * directly. The header makes its subviews on first request, and set_frame places them by whether
 * the sign-in words are shown.
 */
#include "LUMFolderTableCellView.h"

#include "MainWindow/Lists/CVTLUMRecordRow.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Layers/Transaction.h"
#include "SidebarImages.h"
#include "Store/Model/CVTFolder.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "ViewKit/CVTColorManager.h"

namespace vantor {

namespace {

// Both labels begin in the unselected colour; update_selection_look sets it anew once the row has
// a record.
std::shared_ptr<LUMLabelView> make_folder_label(LUMView& parent, const char* name, double font_size) {
    auto label = lum_make<LUMLabelView>();
    label->set_name(name);
    label->text_layer->set_font_size(font_size);
    label->text_layer->set_truncation_mode(layers::TextTruncation::end);
    label->custom_color = true;
    label->text_layer->set_foreground_color(CVTColorManager::shared().subjectUnselected.layer_color());
    parent.add_sub_view(label);
    return label;
}

}  // namespace

void LUMFolderTableCellView::initialize() {
    LUMRowView::initialize();
    img_view = lum_make<LUMImageView>();
    img_view->set_name("folder_img_view");
    add_sub_view(img_view);
    folder_counter = make_folder_label(*this, "folder_counter", 13);
    // Right-aligned, so that totals of different lengths end at the same edge, 10 points before
    // the row's own.
    folder_counter->text_layer->set_alignment_mode(layers::TextAlignment::right);
    folder_label = make_folder_label(*this, "folder_label", 15);
}

void LUMFolderTableCellView::set_frame(const layers::Rect& frame) {
    LUMRowView::set_frame(frame);
    // While the subviews are not made, only the base takes the frame.
    if (!img_view) return;
    layers::ScopedTransaction quiet(true);
    const double width = frame.size.width, height = frame.size.height;
    img_view->set_frame({18, (height - 20) / 2, 20, 20});
    // The counter is placed first because the name's width is read from its frame. At a width of
    // 250 the counter starts at 250 - 10 - 50 = 190, which leaves the name 190 - 5 - 50 = 135
    // points. The max calls keep a very narrow row from getting a negative origin or width.
    folder_counter->set_frame({std::max(0.0, width - 10 - 50), 5, 50, 24});
    folder_label->set_frame({50, 4, std::max(0.0, folder_counter->frame().origin.x - 5 - 50), 24});
}

void LUMFolderTableCellView::set_object(LUMRowObjectPtr value) {
    LUMRowView::set_object(std::move(value));
    // object_changed takes its record from object, so the base must have the value first.
    object_changed();
}

void LUMFolderTableCellView::set_selected(bool value) {
    // The base runs first because update_selection_look reads selected, not the argument.
    LUMRowView::set_selected(value);
    update_selection_look();
}

void LUMFolderTableCellView::refresh_row() {
    // With no fresh record the row keeps what it shows; otherwise it is refilled just as for a new
    // object.
    if (auto fresh = current_record_row<CVTFolder>(object)) set_object(std::move(fresh));
}

void LUMFolderTableCellView::dark_mode_changed() {
    LUMRowView::dark_mode_changed();
    // Text colours and the tinted icon are set as finished values, so they have to be applied
    // again for the new mode.
    object_changed();
}

void LUMFolderTableCellView::object_changed() {
    auto folder = record_of_row<CVTFolder>(object);
    if (!folder || !folder_label) return;
    layers::ScopedTransaction quiet(true);
    folder_label->text_layer->set_string(CVTFolderUtility::folder_name(folder.get()));
    auto total = folder->gmailThreadsTotal();
    // A total of 0 becomes an empty text, which accessible_info takes to mean that there is no
    // count to read out.
    folder_counter->text_layer->set_string(total > 0 ? std::to_string(total) : std::string());
    update_selection_look();
}

// Reads the texts back from the labels, so it tells what the row shows. In English a folder Work
// with 12 threads gives "Work, 12 conversations", with 1 thread "Work, 1 conversation", and with
// an empty counter just "Work".
LUMAccessibleInfo LUMFolderTableCellView::accessible_info() const {
    LUMAccessibleInfo info;
    info.role = GTK_ACCESSIBLE_ROLE_LIST_ITEM;
    info.label = folder_label ? folder_label->get_text().value_or("") : "";
    std::string total = folder_counter ? folder_counter->get_text().value_or("") : "";
    if (!total.empty()) info.label += ", " + (total == "1" ? std::string(_("1 conversation")) : format_text(_("%s conversations"), total));
    info.selected = selected;
    info.current = is_current_row();
    return info;
}

// Works from the stored record and selected alone, so it can run after either of them changes.
void LUMFolderTableCellView::update_selection_look() {
    auto folder = record_of_row<CVTFolder>(object);
    if (!folder || !folder_label) return;
    auto& colors = CVTColorManager::shared();
    const auto text = (selected ? colors.subject : colors.subjectUnselected).layer_color();
    layers::ScopedTransaction quiet(true);
    folder_label->text_layer->set_foreground_color(text);
    folder_counter->text_layer->set_foreground_color(text);
    folder_label->text_layer->set_bold(selected);
    auto tint = text;
    // A folder with a shown colour of its own keeps that tint whether selected or not; otherwise
    // the icon follows the text colour.
    if (auto c = CVTFolderUtility::shown_color(folder.get())) tint = layers::Color::rgb(c->red, c->green, c->blue, c->alpha);
    // The tint is part of the drawn picture, so a new colour needs a new picture.
    img_view->set_contents(tinted_folder_icon(*folder, tint, 20));
}

// Made on the first call and then kept, as in the three getters below, so callers share one view
// with setup_layers.
const std::shared_ptr<LUMView>& LUMFolderAccountButtonView::get_overlay_hover_view() {
    if (!overlay_hover_view_) {
        overlay_hover_view_ = lum_make<LUMView>();
        overlay_hover_view_->set_background_color(layers::Color::white(0, 0.07));
        overlay_hover_view_->set_opacity(alpha_overlay);
    }
    return overlay_hover_view_;
}

const std::shared_ptr<LUMLabelView>& LUMFolderAccountButtonView::get_account_label() {
    if (!account_label_) {
        account_label_ = lum_make<LUMLabelView>();
        account_label_->set_name("account_label");
        account_label_->text_layer->set_font_size(14);
        account_label_->text_layer->set_bold(true);
        account_label_->text_layer->set_truncation_mode(layers::TextTruncation::end);
        account_label_->custom_color = true;
        account_label_->text_layer->set_foreground_color(CVTColorManager::shared().subjectUnselected.layer_color());
    }
    return account_label_;
}

const std::shared_ptr<LUMImageView>& LUMFolderAccountButtonView::get_account_image_view() {
    if (!account_image_view_) {
        account_image_view_ = lum_make<LUMImageView>();
        account_image_view_->set_name("image_View");
        // Half of the 24-point side given in set_frame, so that masking cuts the picture to a
        // circle.
        account_image_view_->set_corner_radius(12);
        account_image_view_->set_border_width(1);
        account_image_view_->set_border_color(layers::Color::white(0, 0.2));
        account_image_view_->set_masks_to_bounds(true);
    }
    return account_image_view_;
}

const std::shared_ptr<LUMLabelView>& LUMFolderAccountButtonView::get_sign_in_label() {
    if (!sign_in_label_) {
        sign_in_label_ = lum_make<LUMLabelView>();
        sign_in_label_->set_name("sign_in_label");
        sign_in_label_->text_layer->set_font_size(11);
        sign_in_label_->text_layer->set_truncation_mode(layers::TextTruncation::end);
        sign_in_label_->custom_color = true;
        sign_in_label_->text_layer->set_foreground_color(CVTColorManager::shared().accent_text.layer_color());
        sign_in_label_->text_layer->set_string(_("Sign in needed"));
        // Matches needs_sign_in_, which starts as false; set_needs_sign_in then changes both
        // together.
        sign_in_label_->set_hidden(true);
    }
    return sign_in_label_;
}

void LUMFolderAccountButtonView::set_needs_sign_in(bool value) {
    if (value == needs_sign_in_) return;
    needs_sign_in_ = value;
    get_sign_in_label()->set_hidden(!value);
    // The size stays the same; setting the frame again makes set_frame choose the layout for the
    // new state.
    set_frame(frame());
}

void LUMFolderAccountButtonView::setup_layers() {
    LUMButtonView::setup_layers();
    base->set_name("folder_account_button");
    // The shade first, under the picture and the name.
    base->add_sub_view(get_overlay_hover_view());
    base->add_sub_view(get_account_image_view());
    base->add_sub_view(get_account_label());
    base->add_sub_view(get_sign_in_label());
    enable_hover = true;
    // The getter makes the shade at alpha_overlay, so it is turned off here until set_hovering
    // shows it.
    get_overlay_hover_view()->set_opacity(0);
}

void LUMFolderAccountButtonView::set_frame(const layers::Rect& frame) {
    LUMButtonView::set_frame(frame);
    if (!account_label_) return;
    layers::ScopedTransaction quiet(true);
    const double width = frame.size.width, height = frame.size.height;
    account_image_view_->set_frame({16, (height - 24) / 2, 24, 24});
    const double text_width = std::max(0.0, width - 50 - 5);
    // At a height of 36 the name spans 1 to 21 and the words 20 to 35; without the words the name
    // is centred, from 8 to 28.
    if (needs_sign_in_) {
        // The address moves up so the words fit under it.
        account_label_->set_frame({50, height / 2 - 17, text_width, 20});
        sign_in_label_->set_frame({50, height / 2 + 2, text_width, 15});
    } else {
        account_label_->set_frame({50, (height - 20) / 2, text_width, 20});
    }
    overlay_hover_view_->set_frame({0, 0, width, height});
}

LUMAccessibleInfo LUMFolderAccountButtonView::accessible_info() const {
    LUMAccessibleInfo info = LUMButtonView::accessible_info();
    // A label the button already has wins; the account's name only fills an empty one.
    if (info.label.empty() && account_label_) info.label = account_label_->get_text().value_or("");
    // Hidden words are left out, so the sign-in state is read out only while it is on screen.
    if (sign_in_label_ && !sign_in_label_->hidden()) info.label += ", " + sign_in_label_->get_text().value_or("");
    return info;
}

void LUMFolderAccountButtonView::set_hovering(bool value) {
    LUMButtonView::set_hovering(value);
    // The shade stays in place and only its opacity changes, so hovering needs no new layout.
    get_overlay_hover_view()->set_opacity(value ? alpha_overlay : 0);
}

}  // namespace vantor
