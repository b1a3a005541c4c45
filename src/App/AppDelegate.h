#pragma once
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "App/Composition.h"
#include "App/LaunchFailure.h"
#include "App/ProcessMemory.h"
#include "Core/Config/CVTEnvironment.h"
#include "Core/Lifecycle/CVTAppLifeCycle.h"
#include "Core/Lifecycle/CVTQuitFlow.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Platform/Foundation/Services.h"
#include "Core/Startup/CVTStartAppOperation.h"
#include "MainWindow/CVTKeyBoardEvents.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "MainWindow/Toolbar/CVTMainToolBar.h"
#include "MainWindow/ActionsWindow/CVTActionWindowController.h"
#include "MainWindow/CVTWindowController.h"
#include "ViewKit/Windows/CVTWindowState.h"
#include "Platform/AppKit/ApplicationActivity.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/UndoManager.h"

namespace vantor {

// Owns the launch: boots logging, configuration and the folder tree, opens the main window, and answers
// activation (a second launch activates the running instance), the desktop actions, opened files and quitting.
class AppDelegate {
public:
    static constexpr const char* application_id = "org.vantor.MailVantor";

    // `installs`: the subsystems it composes (all of them but in the launch check's test).
    explicit AppDelegate(std::vector<SubsystemInstall> installs = subsystem_installs());
    ~AppDelegate();
    int run(int argc, char** argv);

    CVTEnvironment app_env = CVTEnvironment::pub;

    // Menu and desktop commands.
    void app_del_refresh_inboxes();
    void app_del_compose_new_message();
    void app_del_show_main_window();
    void open_files(const std::vector<std::filesystem::path>& paths);
    void preference_out();
    void show_contacts();
    void show_actions();

    // SIGTERM and SIGINT: saves the open composers, then quits.
    void quit_on_signal();

    // Preferences, contacts and actions windows while they are open.
    std::shared_ptr<CVTAuxiliaryWindows> auxiliary_windows;

private:
    class QuitBridge;
    class Listeners;

    void awake_from_nib();
    void application_did_finish_launching();
    // The reason the launch cannot go on, if any.
    std::optional<LaunchFailure> boot(CVTEnvironment environment, const std::string& folder_name);
    // Shows why the launch stopped and quits once that is read; the process then ends with status 1.
    void fail_launch(const LaunchFailure& failure);
    void install_actions();
    void register_services();
    void check_services();
    void start_app();
    void startup_done();
    void app_post_load_interface();
    void application_did_become_active();
    void application_did_resign_active();
    void apply_launch_configuration();
    void apply_sign_in_settings(const struct GoogleSettings& google);
    int handle_command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& command_line);
    void activation_routine();
    void request_quit();
    void application_will_terminate();

    // Every subsystem's hooks and shared objects, filled in by register_services and current for the whole run.
    std::shared_ptr<Services> services_ = std::make_shared<Services>();
    std::vector<SubsystemInstall> installs_;
    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    std::unique_ptr<CVTWindowState> window_state_;
    std::unique_ptr<CVTMainViewController> main_controller_;
    std::unique_ptr<CVTMainToolBar> main_tool_bar_;
    std::shared_ptr<CVTAppMenu> app_menu_;
    std::shared_ptr<Listeners> listeners_;
    std::shared_ptr<CVTStartAppOperationProtocol> startup_listener_;
    std::shared_ptr<CVTReachabilityProtocol> reachability_listener_;
    std::shared_ptr<CVTAppLifeCycleProtocol> life_cycle_listener_;
    std::shared_ptr<FreeMemoryAfterRefresh> free_memory_after_refresh_;
    std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> add_account_factory_;
    bool interface_loaded_ = false;
    // The main window's undo manager, handed to the action manager once the interface is loaded.
    std::shared_ptr<UndoManager> main_window_undo_manager_ = std::make_shared<UndoManager>();
    CVTKeyBoardEvents keyboard_events_;
    std::unique_ptr<ApplicationActivity> activity_;

    OperationQueue start_up_queue_{"start_up_queue", 1};
    std::shared_ptr<QuitBridge> quit_bridge_;
    std::unique_ptr<CVTQuitFlow> quit_flow_;
    sigc::connection signal_quit_wait_;
    bool launched_ = false;
    bool launch_failed_ = false;
};

}  // namespace vantor
