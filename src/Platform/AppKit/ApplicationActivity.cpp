/*
 * Turns the activity of single windows into one application-wide state, reported through callbacks
 * and notifications. Each window signal leads to window_activity_changed, which asks
 * any_window_active_ afresh instead of relying on the window that signalled. Gaining focus is
 * reported at once, while losing it waits in a one-shot timer that a newly active window cancels.
 */
#include "ApplicationActivity.h"

#include "ApplicationWindows.h"
#include "Platform/Foundation/NotificationCenter.h"

namespace vantor {

ApplicationActivity::ApplicationActivity(Glib::RefPtr<Gtk::Application> application, std::chrono::milliseconds settle)
    : settle_(settle) {
    Gtk::Application* app = application.get();
    any_window_active_ = [app] { return any_window_active(*app); };
    for (auto* window : app->get_windows()) watch(window);
    connections_.push_back(app->signal_window_added().connect([this](Gtk::Window* window) {
        watch(window);
        window_activity_changed();
    }));
    connections_.push_back(app->signal_window_removed().connect([this](Gtk::Window*) { window_activity_changed(); }));
}

ApplicationActivity::ApplicationActivity(std::function<bool()> any_window_active, std::chrono::milliseconds settle)
    : any_window_active_(std::move(any_window_active)), settle_(settle) {}

// The handlers and the timer capture this, so both are cut before the members go.
ApplicationActivity::~ApplicationActivity() {
    cancel_pending();
    for (auto& connection : connections_) connection.disconnect();
}

void ApplicationActivity::watch(Gtk::Window* window) {
    connections_.push_back(window->property_is_active().signal_changed().connect([this] { window_activity_changed(); }));
}

void ApplicationActivity::cancel_pending() {
    if (pending_resign_.connected()) pending_resign_.disconnect();
}

void ApplicationActivity::window_activity_changed() {
    if (any_window_active_()) {
        cancel_pending();
        if (!reported_active_) {
            // Set before the callback, so is_active already answers true inside it.
            reported_active_ = true;
            if (on_became_active) on_became_active();
            NotificationCenter::default_center().post(app_did_become_active_noty);
        }
        return;
    }
    // With a settle time of 300 ms, focus lost at 0 and regained at 50 reports nothing. Further
    // loss signals do not restart a running timer.
    if (!reported_active_ || pending_resign_.connected()) return;
    pending_resign_ = Glib::signal_timeout().connect(
        [this] {
            if (!any_window_active_() && reported_active_) {
                reported_active_ = false;
                if (on_resigned_active) on_resigned_active();
                NotificationCenter::default_center().post(app_will_resign_active_noty);
            }
            // Ends the timer, so a later loss can start a new one.
            return false;
        },
        static_cast<unsigned>(settle_.count()));
}

}  // namespace vantor
