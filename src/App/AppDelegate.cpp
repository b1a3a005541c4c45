#include "AppDelegate.h"

#include <glib-unix.h>

#include <csignal>

#include "MainWindow/CVTWindowState.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Errors/CVTError.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Core/Singletons/CVTLogger.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/StringHelpers.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/Paths.h"
#include "Sync/CVTRefreshConfiguration.h"

namespace vantor {

namespace {
constexpr const char* kMainWindowKey = "main_window";

gboolean quit_on_signal(gpointer data) {
    log_info("quit_on_signal");
    static_cast<Gtk::Application*>(data)->quit();
    return G_SOURCE_CONTINUE;
}
}  // namespace

// What the quit flow sees of the running application. Sending, actions and composers report nothing until
// their subsystems register here.
class AppDelegate::QuitBridge : public QuitEnvironment {
public:
    explicit QuitBridge(AppDelegate& owner) : owner_(owner) {}
    bool is_sending() const override { return false; }
    bool has_pending_actions() const override { return false; }
    int visible_composer_count() const override { return 0; }
    void force_close_composers() override {}
    void hide_all_windows() override {
        for (auto* window : owner_.app_->get_windows()) {
            if (window->get_visible()) window->hide();
        }
    }
    void stop_action_retries() override {}
    void request_termination() override { owner_.request_quit(); }
    int ask(const QuitQuestion& question) override {
        return run_modal_alert(question.message, question.informative, question.buttons);
    }

private:
    AppDelegate& owner_;
};

AppDelegate::AppDelegate() {
    app_ = Gtk::Application::create(application_id, Gio::Application::Flags::HANDLES_COMMAND_LINE);
    app_->add_main_option_entry(Gio::Application::OptionType::BOOL, "get-new-mail", '\0', "Get New Mail");
    app_->add_main_option_entry(Gio::Application::OptionType::BOOL, "compose", '\0', "Compose New Message");
    app_->add_main_option_entry(Gio::Application::OptionType::BOOL, "show-main-window", '\0', "Show Main Window");
    app_->signal_startup().connect([this] { application_did_finish_launching(); });
    app_->signal_activate().connect([this] { activation_routine(); });
    app_->signal_command_line().connect(sigc::mem_fun(*this, &AppDelegate::handle_command_line), false);
    app_->signal_shutdown().connect([this] { application_will_terminate(); });
    quit_bridge_ = std::make_shared<QuitBridge>(*this);
    quit_flow_ = std::make_unique<CVTQuitFlow>(quit_bridge_);
    awake_from_nib();
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::awake_from_nib() {
    set_app_display_name("Mail Vantor");
    // A second launch finds the first through the application id on the session bus and hands it its
    // command line, so one instance runs.
}

int AppDelegate::run(int argc, char** argv) {
    main_queue::adopt_current_thread();
    g_unix_signal_add(SIGTERM, quit_on_signal, app_.get());
    g_unix_signal_add(SIGINT, quit_on_signal, app_.get());
    return app_->run(argc, argv);
}

void AppDelegate::boot(CVTEnvironment environment, const std::string& folder_name) {
    // The user defaults live in the tree's Preferences folder; the logger reads its run counter from them.
    UserDefaults::standard().set_file(paths::application_support() / folder_name / "Preferences" /
                                      "user-defaults.ini");
    CVTLogger::shared().setup(environment);
    try {
        CVTConfig::shared().load(environment, folder_name);
    } catch (const CVTError& error) {
        log_error("Failed CVTConfig: " + error.text() + ".");
        CVTLogger::shared().flush();
        g_error("Failed CVTConfig: %s.", error.text().c_str());  // does not return
    }
}

void AppDelegate::application_did_finish_launching() {
    UserDefaults::standard().register_defaults({{"NSApplicationCrashOnExceptions", true}});
    if (BundleInfo::main().identifier) app_env = CVTEnvironment::prd;
    boot(app_env, app_support_folder_name);
    install_actions();

    window_ = std::make_unique<Gtk::ApplicationWindow>();
    window_->set_title(app_display_name());
    auto frame = CVTWindowState::frame_for_key(kMainWindowKey, 800, 600);
    window_->set_default_size(frame.width, frame.height);
    window_state_ = std::make_unique<CVTWindowState>(*window_, kMainWindowKey);
    window_state_->start_observing();
    // Closing the main window asks to quit, with the same questions as the Quit command.
    window_->signal_close_request().connect(
        [this] {
            request_quit();
            return true;
        },
        false);
    app_->add_window(*window_);
    apply_launch_configuration();
    launched_ = true;
    log_verbose("app_did_finish_launching");
}

void AppDelegate::apply_launch_configuration() {
    CVTRefreshConfiguration::apply_launch_limits();
}

void AppDelegate::install_actions() {
    // The desktop's launcher menu offers these (see the .desktop file), as does the application.
    app_->add_action("get-new-mail", [this] { app_del_refresh_inboxes(); });
    app_->add_action("compose-new-message", [this] { app_del_compose_new_message(); });
    app_->add_action("show-main-window", [this] { app_del_show_main_window(); });
    app_->add_action("quit", [this] { request_quit(); });
    app_->set_accel_for_action("app.quit", "<Control>q");
    app_->set_accel_for_action("app.compose-new-message", "<Control>n");
}

int AppDelegate::handle_command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& command_line) {
    auto options = command_line->get_options_dict();
    bool handled = false;
    if (options->contains("get-new-mail")) {
        app_del_refresh_inboxes();
        handled = true;
    }
    if (options->contains("compose")) {
        app_del_compose_new_message();
        handled = true;
    }
    std::vector<std::filesystem::path> files;
    int argc = 0;
    char** argv = command_line->get_arguments(argc);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        auto file = command_line->create_file_for_arg(argv[i]);
        if (file && !file->get_path().empty()) files.emplace_back(file->get_path());
    }
    g_strfreev(argv);
    if (!files.empty()) {
        open_files(files);
        handled = true;
    }
    if (!handled || options->contains("show-main-window")) activation_routine();
    return 0;
}

void AppDelegate::activation_routine() {
    if (!launched_ || !window_) return;
    log_verbose("applicationDidBecomeActive");
    window_->present();
}

void AppDelegate::app_del_refresh_inboxes() { log_verbose("app_del_refresh_inboxes"); }

void AppDelegate::app_del_compose_new_message() { log_verbose("app_del_compose_new_message"); }

void AppDelegate::app_del_show_main_window() { activation_routine(); }

void AppDelegate::open_files(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return;
    log_verbose("open_files " + std::to_string(paths.size()));
    for (const auto& path : paths) log_verbose("open_file " + path.filename().string() + " " + std::to_string(url_file_size(path)));
}

void AppDelegate::request_quit() {
    if (quit_flow_->should_terminate()) app_->quit();
}

void AppDelegate::application_will_terminate() {
    if (window_state_) window_state_->save();
    CVTReachability::shared().stop_listening();
    log_info("application_will_terminate");
    CVTLogger::shared().flush();
}

}  // namespace vantor
