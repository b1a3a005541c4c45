/*
 * Gives the auxiliary windows one life cycle: a controller opens at its stored size, has its
 * CVTWindowState save the size again, and reports its closing to its owner. CVTAuxiliaryWindows is
 * that owner; it makes a controller on the first show and drops it after the close. The report
 * goes through the main queue rather than straight from the close handler, because the owner
 * destroys the controller, and its window with it, on receiving it.
 */
#include "CVTWindowController.h"

#include "ActionsWindow/CVTActionWindowController.h"
#include "CVTMainWindowHooks.h"
#include "ContactsWindow/CVTContactTableViewController.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Localization.h"
#include "ViewKit/Windows/WindowCloseKeys.h"

namespace vantor {

CVTWindowController::CVTWindowController(std::string title, std::string frame_key, int width, int height)
    : frame_key_(std::move(frame_key)) {
    window_.set_title(title);
    window_.set_hide_on_close(true);  // the owner lets the controller go once told
    // The width and height passed in apply only when no usable frame is stored under the key.
    auto frame = CVTWindowState::frame_for_key(frame_key_, width, height);
    window_.set_default_size(frame.width, frame.height);
    state_ = std::make_unique<CVTWindowState>(window_, frame_key_);
    state_->start_observing();
    state_->place_as_stored();
    // Escape and Ctrl+W close the window, as the desktop's secondary windows do.
    add_window_close_keys(window_, close_keys::control_w_and_escape, [this] { window_.close(); });
    window_.signal_close_request().connect(
        [this] {
            // The owner may release this controller: tell it after the close has run its course.
            auto weak_owner = owner;
            main_queue::async([weak_owner, this] {
                if (auto strong = weak_owner.lock()) strong->window_controller_closed(*this);
            });
            // False lets GTK's own close handling go on, which hides the window because
            // hide-on-close is set.
            return false;
        },
        false);
}

CVTWindowController::~CVTWindowController() = default;

CVTPreferenceWindowController::CVTPreferenceWindowController()
    : CVTWindowController(_("Preferences"), "preference_framex", 560, 460) {
    if (auto& make = CVTMainWindowHooks::shared().make_preference_content) {
        content_ = make(window());
        return;
    }
    window().set_child(*Gtk::make_managed<Gtk::Label>(_("Preferences are not available.")));
}

void CVTWindowController::show() { window_.present(); }

CVTContactWindowController::CVTContactWindowController()
    : CVTWindowController(_("Contacts"), "contact_framex", 480, 560),
      content_(std::make_shared<CVTContactTableViewController>()) {
    window().set_child(content_->view());
    content_->post_load_interface();
}

// The content's widgets go with it, before the window.
CVTContactWindowController::~CVTContactWindowController() { window().unset_child(); }

}  // namespace vantor

namespace vantor {

// Defined here, where CVTActionWindowController is a complete type, as deleting it through its
// unique_ptr requires.
CVTAuxiliaryWindows::~CVTAuxiliaryWindows() = default;

void CVTAuxiliaryWindows::show_actions() { show(my_action_controller); }

void CVTAuxiliaryWindows::window_controller_closed(CVTWindowController& controller) {
    // Finds the closed controller by address. Its window leaves the application before reset(),
    // since the field is the way to reach the window.
    auto forget = [&](auto& field) {
        if (field.get() != &controller) return;
        if (application_) application_->remove_window(field->window());
        field.reset();
    };
    forget(my_preference_controller);
    forget(my_contact_controller);
    forget(my_action_controller);
}

}  // namespace vantor
