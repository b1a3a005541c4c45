/*
 * Stacks a progress bar over a centred label and ties a 100 ms timer to the root box's map and
 * unmap signals, so the pulse runs from one to the other.
 */
#include "CVTWaitingViewController.h"

namespace vantor {

CVTWaitingViewController::CVTWaitingViewController(std::optional<std::string> text) {
    root_.set_name("waiting_view");
    root_.set_size_request(400, 100);
    root_.set_valign(Gtk::Align::CENTER);
    bar_.set_margin_start(30);
    bar_.set_margin_end(30);
    bar_.set_margin_top(20);
    bar_.set_size_request(-1, 30);
    label_.set_text(text.value_or("Waiting..."));
    label_.set_justify(Gtk::Justification::CENTER);
    label_.set_size_request(-1, 30);
    root_.append(bar_);
    root_.append(label_);
    root_.signal_map().connect([this] {
        pulse_ = Glib::signal_timeout().connect(
            [this] {
                bar_.pulse();
                return true;
            },
            100);
    });
    root_.signal_unmap().connect([this] { pulse_.disconnect(); });
}

// The timer's callback holds a raw this, so it is cut here too, in case the view goes while still
// mapped.
CVTWaitingViewController::~CVTWaitingViewController() { pulse_.disconnect(); }

}  // namespace vantor
