/*
 * Builds the banners shown with the message list (syncing, no connection, emptying Trash or Spam,
 * a failed refresh, a message being sent) and handles their clicks. Labels and buttons come into
 * being in setup_view, so methods that may run earlier either return when these are null or call
 * get_view() first. Clicks reach their controller through a weak pointer and do nothing once it is
 * gone. The sending banner has the most state: its action shadow supplies subject and progress,
 * `cancellable_` decides between these and a fixed notice, and text changes pass through show_text
 * to apply_text on the main queue.
 */
#include "CVTMessageListBanners.h"

#include <algorithm>
#include <cstdio>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Shadows/CVTActionShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"
#include "Sync/Cleanup/CVTFolderCleaner.h"
#include "ViewKit/CVTColorManager.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// N_ marks the text for the translation catalogue without translating it; apply_text looks it up
// with _() when it is shown.
constexpr const char* no_cancel_text = N_("Sending, can no longer be cancelled");

std::shared_ptr<LUMLabelView> banner_label(const std::string& name, const std::string& text, layers::Color color) {
    auto label = lum_make<LUMLabelView>();
    label->set_name(name);
    label->text_layer->set_string(text);
    label->text_layer->set_font_size(14);
    label->text_layer->set_alignment_mode(layers::TextAlignment::center);
    label->custom_color = true;
    label->text_layer->set_foreground_color(color);
    return label;
}

// The label of a bottom banner: 27 from the left, 20 from the right, 20 high, 5 above the bottom.
void place_bottom_label(LUMView& view, const std::shared_ptr<LUMLabelView>& label) {
    // Added to the view before the constraints, which refer to the superlayer it gets here.
    view.add_sub_view(label);
    label->constrain_min_x_to_superlayer(27);
    label->constrain_max_x_to_superlayer(20);
    label->constrain_height_to_superlayer(20, 0);
    label->constrain_max_y_to_superlayer(std::nullopt, 5);
}

// The grey bar with a white label and a white-bordered button on its right. The label is placed against the
// button by the button's name, so both are named here, before the constraints.
void make_bar(LUMView& view, std::shared_ptr<LUMLabelView>& label, std::shared_ptr<LUMButtonView>& button,
              const std::string& title, const std::string& text, std::function<void()> clicked,
              const std::string& label_name = "empty_label", const std::string& button_name = "empty_btn",
              double label_height = 20) {
    view.set_background_color(CVTColor::white(0.5).layer_color());
    button = lum_make<LUMButtonView>();
    button->set_name(button_name);
    button->set_corner_radius(8);
    button->set_border_width(1);
    button->set_border_color(layers::Color::white(1));
    auto& title_label = button->get_label();
    title_label->text_layer->set_string(title);
    title_label->text_layer->set_font_size(12);
    title_label->text_layer->set_alignment_mode(layers::TextAlignment::center);
    title_label->custom_color = true;
    title_label->text_layer->set_foreground_color(layers::Color::white(1));
    button->click_block = [clicked = std::move(clicked)](LUMButtonView&) { clicked(); };
    view.add_sub_view(button);
    // In a bar 400 wide the button spans 280 to 380, and the label below runs from 25 to 260,
    // ending 20 short of the button. The label's right edge hangs on the button, so the button is
    // added and placed first.
    button->constrain_width_to_superlayer(100, 0);
    button->constrain_max_x_to_superlayer(20);
    button->constrain_height_to_superlayer(20, 0);
    button->constrain_mid_y_to_superlayer(0);

    label = lum_make<LUMLabelView>();
    label->set_name(label_name);
    label->text_layer->set_string(text);
    label->text_layer->set_font_size(14);
    label->custom_color = true;
    label->text_layer->set_foreground_color(layers::Color::white(1));
    view.add_sub_view(label);
    label->constrain_min_x_to_superlayer(25);
    label->constrain_max_x_to_min_x_of(*button, std::nullopt, 20);
    label->constrain_height_to_superlayer(label_height, 0);
    label->constrain_mid_y_to_superlayer(0);
}

}  // namespace

void LUMSyncingViewController::setup_view(LUMViewControllerView& view) {
    sync_label = banner_label("sync_label", _("Syncing..."), CVTColorManager::shared().subjectUnselected.layer_color());
    place_bottom_label(view, sync_label);
    paint(view);
}

// Takes the view as an argument because setup_view calls it while that view is still being set up.
void LUMSyncingViewController::paint(LUMView& view) {
    // The list shows through faintly; the label sits on the window's colour.
    auto base = view.is_dark_mode() ? CVTColor::white(0.15) : CVTColor::white(1);
    view.set_background_color(base.with_alpha(0.85).layer_color());
}

// The argument is not needed: update_label repaints, and paint reads the mode from the view
// itself.
void LUMSyncingViewController::dark_mode_changed(bool) { update_label(); }

void LUMSyncingViewController::update_label() {
    // Without a label the view is not set up yet; returning before get_view() avoids building it
    // just to refresh it.
    if (!sync_label) return;
    paint(*get_view());
    sync_label->text_layer->set_string(loading_more ? _("Loading More...") : _("Syncing..."));
}

void LUMNoConnectionViewController::setup_view(LUMViewControllerView& view) {
    bool dark = view.is_dark_mode();
    // Black in dark mode and white otherwise, chosen when the view is set up and let through at
    // the same 0.85 as the syncing banner.
    view.set_background_color((dark ? CVTColor::white(0) : CVTColor::white(1)).with_alpha(0.85).layer_color());
    no_conenction_label = banner_label("no_connection_label", _(offline_text), CVTColor::light_gray_color().layer_color());
    place_bottom_label(view, no_conenction_label);
}

void LUMEmptyViewController::setup_view(LUMViewControllerView& view) {
    // The weak pointer is of the base class, hence the cast back in the click handler. "Trash" is
    // the starting text until update_title names the folder.
    std::weak_ptr<LUMViewController> weak = weak_from_this();
    make_bar(view, empty_label, empty_btn, _("Empty"), _("Trash"), [weak] {
        if (auto self = std::static_pointer_cast<LUMEmptyViewController>(weak.lock())) self->empty_clicked();
    });
}

void LUMEmptyViewController::update_title() {
    if (!empty_label) return;
    empty_label->text_layer->set_string(folder_name(last_folder));
}

// Everything but a spam folder, a null folder included, is called Trash; the alert uses the same
// name as the bar.
std::string LUMEmptyViewController::folder_name(const std::shared_ptr<CVTFolder>& folder) {
    bool spam = folder && folder->folderType() == static_cast<std::int16_t>(folder_type::spam);
    return spam ? _("Spam") : _("Trash");
}

void LUMEmptyViewController::empty_clicked() {
    // Without a folder or a delegate there is nothing that could be emptied, so the user is not
    // asked.
    if (!last_folder || !empty_delegatex.lock()) return;
    // Nothing is deleted before the user says so, and then the folder that was asked about.
    auto folder = last_folder;
    // The alert's callback holds `folder` itself, so a change of `last_folder` while the alert is
    // open does not redirect the deletion. An account without an address leaves `mail` empty,
    // which selects the shorter question.
    const std::string name = folder_name(folder);
    auto account = folder->account();
    const std::string mail = account ? account->mail().value_or("") : "";
    Gtk::Window* parent = nullptr;
    if (auto host = get_view()->nsview.lock(); host && host->widget())
        parent = dynamic_cast<Gtk::Window*>(host->widget()->get_root());
    std::weak_ptr<LUMViewController> weak = weak_from_this();
    // The callback gets the index of the chosen button: 0 is Cancel, 1 is Empty, and any other
    // value deletes nothing.
    show_alert(format_text("Empty %s?", name),
               mail.empty() ? format_text("Every conversation in %s is deleted for ever, on Gmail too. This cannot be undone.", name)
                            : format_text("Every conversation in %s of %s is deleted for ever, on Gmail too. This cannot be undone.",
                                          {name, mail}),
               {_("Cancel"), format_text("Empty %s", name)}, parent, [weak, folder](int chosen) {
                   auto self = std::static_pointer_cast<LUMEmptyViewController>(weak.lock());
                   if (self && chosen == 1) self->empty_folder(folder);
               });
}

void LUMEmptyViewController::empty_folder(const std::shared_ptr<CVTFolder>& folder) {
    // Looked up again although the click checked it: the delegate may have gone while the alert
    // was open.
    auto delegate = empty_delegatex.lock();
    if (!folder || !delegate) return;
    auto cleaner = delegate->folder_cleaner();
    if (!cleaner) return;
    try {
        cleaner->clean_folder(std::make_shared<CVTFolderShadow>(*folder));
    } catch (const std::exception&) {
        // A folder without its account cannot be emptied; the bar stays.
    }
}

void LUMRefreshFailedViewController::setup_view(LUMViewControllerView& view) {
    std::weak_ptr<LUMViewController> weak = weak_from_this();
    // The text starts empty and set_text fills it in. `on_retry` is read at the click, so it may
    // be set or replaced after the view is built. The label gets a height of 36 instead of 20 to
    // make room for wrapped lines.
    make_bar(
        view, failed_label, retry_btn, _("Try Again"), "",
        [weak] {
            auto self = std::static_pointer_cast<LUMRefreshFailedViewController>(weak.lock());
            if (self && self->on_retry) self->on_retry();
        },
        "refresh_failed_label", "retry_btn", 36);
    // What failed and why wraps in the taller bar, which cuts off whatever would reach past it.
    failed_label->text_layer->set_font_size(12);
    failed_label->text_layer->set_wrapped(true);
    view.set_masks_to_bounds(true);
}

void LUMRefreshFailedViewController::set_text(const std::string& text) {
    get_view();  // its label exists before the text is set
    failed_label->text_layer->set_string(text);
}

// Changes the words alone; a click still runs `on_retry`.
void LUMRefreshFailedViewController::set_button_title(const std::string& title) {
    get_view();  // its button exists before the title is set
    retry_btn->get_label()->text_layer->set_string(title);
}

void LUMSendingViewController::setup_view(LUMViewControllerView& view) {
    std::weak_ptr<LUMViewController> weak = weak_from_this();
    make_bar(view, empty_label, empty_btn, _("Cancel"), _("Cancel"), [weak] {
        if (auto self = std::static_pointer_cast<LUMSendingViewController>(weak.lock())) self->cancel_clicked();
    });
}

// Attaches the banner to a send, or detaches it when given null. The same send may come back in a
// new shadow, recognised by its action; the state of `cancellable_` is then kept, so a send that
// can no longer be cancelled does not get its Cancel button back. Any other shadow, or null, makes
// the banner cancellable again.
void LUMSendingViewController::set_action_shadow(std::shared_ptr<CVTActionShadow> shadow) {
    // The old shadow may outlive its place here; without its block it no longer writes progress
    // into a banner that shows another send.
    if (action_shadow) action_shadow->upload_progress_block = nullptr;
    bool same_send = action_shadow && shadow && action_shadow->action == shadow->action;
    action_shadow = std::move(shadow);
    if (!same_send) set_cancellable(true);
    if (!action_shadow) return show_text(std::nullopt);
    std::weak_ptr<LUMViewController> weak = weak_from_this();
    action_shadow->upload_progress_block = [weak](const std::shared_ptr<GoogleTicket>&, std::uint64_t sent,
                                                  std::uint64_t total) {
        if (auto self = std::static_pointer_cast<LUMSendingViewController>(weak.lock())) {
            self->show_progress(static_cast<std::int64_t>(sent), static_cast<std::int64_t>(total));
        }
    };
    // Until the upload reports, the subject alone.
    show_text(std::nullopt);
}

void LUMSendingViewController::show_progress(std::int64_t sent, std::int64_t total) {
    // Guards the division, and leaves the subject alone until something was sent. Below, 512 of
    // 2048 bytes gives "25%", while a count above the total is capped at "100%".
    if (sent == 0 || total == 0) return;
    double percent = static_cast<double>(std::min(total, sent)) / static_cast<double>(total) * 100.0;
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", percent);
    show_text(std::string(text));
}

// Posts the change instead of making it at once. The subject and `cancellable_` are read when the
// block runs, so the text matches the state at that time, not at the call.
void LUMSendingViewController::show_text(std::optional<std::string> text) {
    std::weak_ptr<LUMViewController> weak = weak_from_this();
    main_queue::async([weak, text = std::move(text)] {
        if (auto self = std::static_pointer_cast<LUMSendingViewController>(weak.lock())) self->apply_text(text);
    });
}

void LUMSendingViewController::apply_text(const std::optional<std::string>& text) {
    // Progress that still arrives after this point is dropped in favour of the notice.
    if (!cancellable_) {
        if (empty_label) empty_label->text_layer->set_string(_(no_cancel_text));
        return;
    }
    std::string subject;
    if (action_shadow && action_shadow->draft_shadow) subject = action_shadow->draft_shadow->subject;
    // Characters, not bytes: a subject of 16 characters or more keeps its first 15.
    auto characters = g_utf8_strlen(subject.c_str(), static_cast<gssize>(subject.size()));
    // "Quarterly report" has 16 characters and becomes "Quarterly repor...", with progress
    // "Quarterly repor... 25%"; a subject of 15 stays whole. The cut is found by walking
    // characters, so it cannot split a multi-byte one.
    if (characters >= 16) {
        const char* end = g_utf8_offset_to_pointer(subject.c_str(), 15);
        subject = std::string(subject.c_str(), end) + "...";
    }
    if (text) subject += " " + *text;
    if (empty_label) empty_label->text_layer->set_string(subject);
}

void LUMSendingViewController::cancel_clicked() {
    if (!action_shadow || !cancellable_) return;
    // The shadow does not own its operation, so a send that is already gone yields null and goes
    // straight to `on_cancel`.
    auto operation = action_shadow->related_operation.lock();
    if (operation) operation->cancel();
    // A send that Gmail was already asked to make goes on whatever the click: the banner stays and says so.
    if (operation && !operation->is_cancelled() && !operation->is_finished()) return set_cancellable(false);
    // Reached when the operation is gone, cancelled or finished, which means no running send is
    // left behind the banner.
    if (on_cancel) on_cancel();
}

// Compares actions rather than shadows, because one send can be represented by different shadow
// objects. News about another send leaves this banner as it is.
void LUMSendingViewController::send_asked(const std::shared_ptr<CVTActionShadow>& shadow) {
    if (!action_shadow || !shadow || action_shadow->action != shadow->action) return;
    set_cancellable(false);
}

void LUMSendingViewController::set_cancellable(bool cancellable) {
    // An unchanged state returns early, so a repeated call does not replace a shown percentage
    // with the bare subject.
    if (cancellable_ == cancellable) return;
    cancellable_ = cancellable;
    // The button is missing until the view is set up; the flag is kept regardless, and apply_text
    // follows it.
    if (empty_btn) {
        empty_btn->enabled = cancellable;
        empty_btn->get_label()->text_layer->set_string(cancellable ? _("Cancel") : _("Sending..."));
    }
    // Rewrites the label for the new state: the notice when cancelling is over, otherwise the
    // subject without a percentage until the next progress report.
    show_text(std::nullopt);
}

}  // namespace vantor
