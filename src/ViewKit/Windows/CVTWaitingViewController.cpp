/*
 * Builds the waiting view, a progress bar above a centred label, and runs the timer that moves the
 * bar. The timer starts each time the view is mapped and stops when it is unmapped or the
 * controller is destroyed.
 */
#include "CVTWaitingViewController.h"

#include "ViewKit/Base/ViewExtensions.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTWaitingViewController::CVTWaitingViewController(std::optional<std::string> text) : text(std::move(text)) {
    // Set here rather than on loading, because the presenter reads the sizes before it asks for
    // the view.
    preferred_width = 400;
    preferred_height = 100;
}

// The timer's lambda uses this object, so it must not fire afterwards.
CVTWaitingViewController::~CVTWaitingViewController() { pulse_.disconnect(); }

void CVTWaitingViewController::view_did_load() {
    CVTViewController::view_did_load();
    auto& root = view();
    root.set_name("waiting_view");
    root.set_size_request(preferred_width, preferred_height);
    root.set_valign(Gtk::Align::CENTER);

    bar_ = Gtk::make_managed<Gtk::ProgressBar>();
    root.add_subview(*bar_);
    pin_left_to_superview(*bar_, 30);
    pin_right_to_superview(*bar_, 30);
    pin_top_to_superview(*bar_, 20);
    set_height(*bar_, 30);

    label_ = make_label_text_field();
    label_->set_justify(Gtk::Justification::CENTER);
    label_->set_xalign(0.5);
    // Read once, on loading; changing `text` later does not alter the label.
    label_->set_text(text.value_or(_("Waiting...")));
    root.add_subview(*label_);
    pin_left_to_superview(*label_);
    pin_right_to_superview(*label_);
    pin_top_to_superview(*label_, 50);
    set_height(*label_, 30);

    // Pulses while shown, so a hidden view costs nothing.
    root.signal_map().connect([this] {
        pulse_ = Glib::signal_timeout().connect(
            [this] {
                bar_->pulse();
                // True keeps the 100 ms timer repeating.
                return true;
            },
            100);
    });
    root.signal_unmap().connect([this] { pulse_.disconnect(); });
}

}  // namespace vantor
