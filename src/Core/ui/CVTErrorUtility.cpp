#include "CVTErrorUtility.h"

#include <gtkmm.h>

#include <memory>

#include "Core/Errors/ErrorPresentation.h"
#include "Platform/Foundation/CResource.h"
#include "Platform/AppKit/WindowSurfaceGuard.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

namespace {

// The caller's window may be closed and destroyed before the main queue runs the alert, so only a weak
// reference crosses the hop. GWeakRef may be made on any thread.
class WeakWindow {
public:
    explicit WeakWindow(Gtk::Window* window) { g_weak_ref_init(&ref_, window ? window->gobj() : nullptr); }
    ~WeakWindow() { g_weak_ref_clear(&ref_); }
    WeakWindow(const WeakWindow&) = delete;
    WeakWindow& operator=(const WeakWindow&) = delete;

    // A strong reference while in use, or null once the window is gone.
    CResource<GtkWindow, g_object_unref> get() {
        return CResource<GtkWindow, g_object_unref>(static_cast<GtkWindow*>(g_weak_ref_get(&ref_)));
    }

private:
    GWeakRef ref_;
};

}  // namespace

void CVTErrorUtility::show_error(const CVTError& error, Gtk::Window* window) {
    auto content = error_alert_content(error);
    auto weak_window = std::make_shared<WeakWindow>(window);
    main_queue::async([content, weak_window] {
        guard_window_surfaces();  // the alert is freed as soon as it is answered
        auto window = weak_window->get();
        GtkWindow* parent = (window && gtk_widget_get_visible(GTK_WIDGET(window.get()))) ? window.get() : nullptr;
        auto dialog = std::make_shared<Gtk::MessageDialog>(content.localized_description, false,
                                                           Gtk::MessageType::WARNING, Gtk::ButtonsType::OK, true);
        dialog->set_secondary_text(content.recovery_suggestion);
        if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog->gobj()), parent);  // a sheet on that window
        dialog->set_modal(true);  // without a window, application-modal: stays until dismissed
        // The response handler owns the alert until it is answered, then lets it go outside its own signal.
        dialog->signal_response().connect([owner = dialog](int) mutable {
            if (!owner) return;
            owner->hide();
            main_queue::async([alert = std::move(owner)] {});
        });
        dialog->show();
    });
}

}  // namespace vantor
