#pragma once
#include <gtkmm.h>

#include <chrono>
#include <functional>

namespace vantor {

// Posted on the main thread as the application becomes active and resigns (after the callbacks).
inline constexpr const char* app_did_become_active_noty = "app_did_become_active_noty";
inline constexpr const char* app_will_resign_active_noty = "app_will_resign_active_noty";

// Whether the application is in front: one of its windows is active. Focus moving between two of its windows
// (the main window to a dialog and back) passes through a moment when none is active, so resigning is
// reported only once no window has been active for the settle time; becoming active is reported at once.
class ApplicationActivity {
public:
    ApplicationActivity(Glib::RefPtr<Gtk::Application> application,
                        std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    // For tests: the answer to "is one of the windows active" comes from the given function.
    ApplicationActivity(std::function<bool()> any_window_active, std::chrono::milliseconds settle);
    ~ApplicationActivity();
    ApplicationActivity(const ApplicationActivity&) = delete;
    ApplicationActivity& operator=(const ApplicationActivity&) = delete;

    std::function<void()> on_became_active;
    std::function<void()> on_resigned_active;
    bool is_active() const { return reported_active_; }

    // A window became active or inactive, or came or went.
    void window_activity_changed();

private:
    void watch(Gtk::Window* window);
    void cancel_pending();

    std::function<bool()> any_window_active_;
    std::chrono::milliseconds settle_;
    bool reported_active_ = false;
    sigc::connection pending_resign_;
    std::vector<sigc::connection> connections_;
};

}  // namespace vantor
