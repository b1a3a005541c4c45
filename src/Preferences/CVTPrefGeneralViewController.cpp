/*
 * Builds two preference panes by stacking setting rows from the top down, each row pinned under
 * the one before. setup_view sets the first size, then calls the virtual build_rows, then
 * post_load_interface, so the rows exist before the interface is loaded. stack_pref_row does the
 * layout and hands back a height, which the second pane adds up to learn how tall it must be.
 * Choices from the pop-up go to the shared preference data, while the icon reset runs through a
 * hook that answers later.
 */
#include "CVTPrefGeneralViewController.h"

#include <algorithm>
#include <cmath>

#include "Core/Singletons/Log.h"
#include "Core/ui/CVTErrorUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "PreferencesHooks.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// The -1 asks for the height with no width given, so the answer does not depend on a layout having
// taken place. Rows are measured while they are being built, before they have a size.
int natural_height(Gtk::Widget& widget) {
    int minimum = 0, natural = 0, minimum_baseline = 0, natural_baseline = 0;
    widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, minimum_baseline, natural_baseline);
    return natural;
}

}  // namespace

double stack_pref_row(CVTViewController& pane, const std::shared_ptr<CVTViewController>& row, Gtk::Widget* above,
                      double gap) {
    // The pane keeps the row's controller alive through this list; the view added below is only
    // borrowed from it.
    pane.child_view_controllers.push_back(row);
    auto& view = row->view();
    pane.view().add_subview(view);
    // The first row has nothing above it and hangs from the pane's top, so a null `above` is a
    // valid argument and not an error.
    if (above) pin_top_to_bottom_of(view, *above, gap);
    else pin_top_to_superview(view, gap);
    pin_left_to_superview(view);
    pin_width_to_superview(view);
    // A pop-up button stands taller than a check box: a row of fixed height would lay it over its neighbours.
    int height = 20;
    // Only direct children are measured, and the tallest wins: children of 18 and 34 give 34,
    // while a row with none, or with a single one of 18, stays at 20.
    for (auto* child = view.get_first_child(); child; child = child->get_next_sibling())
        height = std::max(height, natural_height(*child));
    set_height(view, height);
    return height;
}

namespace {

std::shared_ptr<CVTPrefLabelCheckBoxViewController> check_box_row(const char* key, const char* label,
                                                                  const char* title) {
    auto row = std::make_shared<CVTPrefLabelCheckBoxViewController>();
    row->pref_key = key;
    row->label_text = label;
    row->button_text = title;
    return row;
}

}  // namespace

// ---- General

CVTPrefGeneralViewController::CVTPrefGeneralViewController() {
    preferred_width = 500;
    preferred_height = 120;
}

void CVTPrefGeneralViewController::setup_view() {
    view().set_size_request(preferred_width, preferred_height);
    build_rows();
    post_load_interface();
}

std::vector<CVTPrefMenuItem> CVTPrefGeneralViewController::mark_as_read_menu() const {
    return {CVTPrefMenuItem::tagged(_("On Click"), 0), CVTPrefMenuItem::tagged(_("Mark on Click Delay 0.5s"), 1),
            CVTPrefMenuItem::tagged(_("Mark on Click Delay 1s"), 2), CVTPrefMenuItem::tagged(_("Mark on Click Delay 3s"), 3),
            CVTPrefMenuItem::tagged(_("Manually Mark as Read"), 4)};
}

void CVTPrefGeneralViewController::build_rows() {
    // With both check box rows at 20, the pop-up row starts at 20 + 20 + 5 + 20 + 5 = 70, so one
    // of 34 ends at 104, inside the pane's 120.
    auto sound = check_box_row("pref_notification_sound", _("Notifications:"), _("Play sounds when receiving/sending mail"));
    stack_pref_row(*this, sound, nullptr, 20);
    auto links = check_box_row("pref_open_link_in_bg", "", _("Open Links in Background"));
    stack_pref_row(*this, links, &sound->view(), 5);
    auto mark = std::make_shared<CVTPrefLabelPopUpViewController>();
    mark->pref_key = "pref_mark_as_read";
    mark->label_text = _("Mark as Read:");
    mark->pref_menu = mark_as_read_menu();
    // The pane owns this row through child_view_controllers, so the handler takes the plain
    // pointer; an owning one would tie the two in a cycle.
    mark->on_choice = [this](const CVTPrefMenuItem& item) { mark_as_read_menu_action(item); };
    stack_pref_row(*this, mark, &links->view(), 5);
}

// Stores the item's tag, which makes the tags of mark_as_read_menu the saved format: renumbering
// them changes what stored settings mean. A tag outside 0 to 4 is stored as 0, so 3 stays 3 and 7
// becomes 0.
void CVTPrefGeneralViewController::mark_as_read_menu_action(const CVTPrefMenuItem& item) {
    long long value = item.tag >= 0 && item.tag <= 4 ? item.tag : 0;
    CVTPreferenceData::shared().set_value("pref_mark_as_read", value);
}

// ---- Advanced

CVTPrefAdvancedViewController::CVTPrefAdvancedViewController() {
    preferred_width = 500;
    preferred_height = 220;
}

void CVTPrefAdvancedViewController::setup_view() {
    view().set_size_request(preferred_width, preferred_height);
    build_rows();
    post_load_interface();
}

void CVTPrefAdvancedViewController::build_rows() {
    // Running distance from the pane's top to the bottom of the last row. Rows must go through
    // `stack` to be counted. If the six rows were 20 high each, the gaps of 50 and the heights of
    // 120 would give 170.
    double bottom = 0;
    auto stack = [&](const std::shared_ptr<CVTViewController>& row, Gtk::Widget* above, double gap) {
        bottom += gap + stack_pref_row(*this, row, above, gap);
    };
    auto images = check_box_row("pref_auto_load_remote_images", "", _("Auto Load Remote Images"));
    stack(images, nullptr, 20);
    auto sender = std::make_shared<CVTPrefChooseSenderViewController>();
    sender->label_text = _("Default Sender:");
    stack(sender, &images->view(), 4);
    auto reply = std::make_shared<CVTPrefChooseGlobalReplyViewController>();
    reply->label_text = _("Global Reply:");
    stack(reply, &sender->view(), 4);
    auto icons = check_box_row(CVTPreferenceData::show_icons_key, "", _("Show Icons"));
    stack(icons, &reply->view(), 10);
    auto reply_all = check_box_row("pref_always_reply_all", _("Composer:"), _("Always Reply All"));
    stack(reply_all, &icons->view(), 10);
    auto archive = check_box_row("pref_send_and_archive", "", _("Send and Archive"));
    stack(archive, &reply_all->view(), 2);

    // Below the rows, at its own height; the pane grows to hold it.
    reset_ = Gtk::make_managed<Gtk::Button>(_("Reset Icons"));
    view().add_subview(*reset_);
    set_width(*reset_, 160);
    pin_left_to_superview(*reset_, 200);
    pin_top_to_bottom_of(*reset_, archive->view(), 16);
    reset_->signal_clicked().connect([this] { reset_icons(); });
    // Adds the gap above the button, its height and a margin of 20 below. From 170, a button of 34
    // gives 240, which beats the initial 220; a smaller sum would leave 220. The size request is
    // repeated because setup_view made its own before the height was known.
    bottom += 16 + natural_height(*reset_) + 20;
    preferred_height = std::max(preferred_height, int(std::ceil(bottom)));
    view().set_size_request(preferred_width, preferred_height);
}

void CVTPrefAdvancedViewController::reset_icons() {
    auto& reset = PreferencesHooks::shared().reset_icons;
    // An unset hook is reported through the same path as a failed reset, so both end in the log
    // and in an alert.
    if (!reset) {
        reset_icons_done(CVTError::platform("APP", 0, _("Resetting icons is not available.")));
        return;
    }
    // The pane stays alive until the reset answers, even when another pane replaced it.
    reset([self = shared_from_this()](std::optional<CVTError> error) { self->reset_icons_done(error); });
}

void CVTPrefAdvancedViewController::reset_icons_done(const std::optional<CVTError>& error) {
    if (!error) return;
    log_error("reset_icons " + error->text());
    // On the pane's window while it shows one; once replaced, on its own.
    main_queue::run_or_async([self = shared_from_this(), error = *error] {
        auto* window = self->is_view_loaded() ? dynamic_cast<Gtk::Window*>(self->view().get_root()) : nullptr;
        CVTErrorUtility::show_error(error, window);
    });
}

}  // namespace vantor
