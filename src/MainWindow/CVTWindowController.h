#pragma once
#include <gtkmm.h>

#include <memory>
#include <string>

#include "ViewKit/Windows/CVTWindowState.h"

namespace vantor {

class CVTWindowController;

// The owner of auxiliary windows: told when one of its windows closes.
class CVTAuxiliaryWindowOwner {
public:
    virtual ~CVTAuxiliaryWindowOwner() = default;
    virtual void window_controller_closed(CVTWindowController& controller) = 0;
};

// A window with its frame kept under a key, that tells its owner when it closes.
class CVTWindowController {
public:
    CVTWindowController(std::string title, std::string frame_key, int width, int height);
    virtual ~CVTWindowController();

    Gtk::Window& window() { return window_; }
    const std::string& frame_key() const { return frame_key_; }
    std::weak_ptr<CVTAuxiliaryWindowOwner> owner;

    void show();

private:
    Gtk::Window window_;
    std::string frame_key_;
    std::unique_ptr<CVTWindowState> state_;
};

// The auxiliary windows the application owns. The preferences window takes its header bar and panes from the
// preferences subsystem; without them it says so.
class CVTPreferenceWindowController : public CVTWindowController {
public:
    CVTPreferenceWindowController();

private:
    std::shared_ptr<void> content_;
};
class CVTContactTableViewController;
// The contacts window: every contact with its rank and source, and Sync.
class CVTContactWindowController : public CVTWindowController {
public:
    CVTContactWindowController();
    ~CVTContactWindowController() override;
    const std::shared_ptr<CVTContactTableViewController>& content_view_controller() const { return content_; }

private:
    std::shared_ptr<CVTContactTableViewController> content_;
};
class CVTActionWindowController;

}  // namespace vantor

namespace vantor {

// The application's auxiliary windows: shown on demand, one of each, forgotten when closed so the next show
// makes a new window at the saved frame.
class CVTAuxiliaryWindows : public CVTAuxiliaryWindowOwner,
                            public std::enable_shared_from_this<CVTAuxiliaryWindows> {
public:
    explicit CVTAuxiliaryWindows(Glib::RefPtr<Gtk::Application> application) : application_(std::move(application)) {}
    ~CVTAuxiliaryWindows() override;

    void preference_out() { show(my_preference_controller); }
    void show_contacts() { show(my_contact_controller); }
    void show_actions();
    void window_controller_closed(CVTWindowController& controller) override;

    std::unique_ptr<CVTPreferenceWindowController> my_preference_controller;
    std::unique_ptr<CVTContactWindowController> my_contact_controller;
    std::unique_ptr<CVTActionWindowController> my_action_controller;

private:
    template <class Controller>
    void show(std::unique_ptr<Controller>& field) {
        if (!field) {
            field = std::make_unique<Controller>();
            field->owner = weak_from_this();
            if (application_) application_->add_window(field->window());
        }
        field->show();
    }

    Glib::RefPtr<Gtk::Application> application_;
};

}  // namespace vantor
