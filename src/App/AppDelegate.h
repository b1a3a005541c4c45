#pragma once
#include <gtkmm.h>

#include <memory>

#include "Core/Config/CVTEnvironment.h"
#include "Platform/Foundation/OperationQueue.h"

namespace vantor {

// Owns the launch: boots logging, configuration and the folder tree, opens the main window, and answers
// activation (a second launch activates the running instance) and quitting.
class AppDelegate {
public:
    static constexpr const char* application_id = "org.vantor.MailVantor";

    AppDelegate();
    int run(int argc, char** argv);

    Gtk::Window* window() const { return window_.get(); }
    CVTEnvironment app_env = CVTEnvironment::pub;

private:
    void awake_from_nib();
    void application_did_finish_launching();
    void boot(CVTEnvironment environment, const std::string& folder_name);
    void activate();

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    OperationQueue start_up_queue_{"start_up_queue", 1};
    bool launched_ = false;
};

}  // namespace vantor
