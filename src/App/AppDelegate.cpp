#include "AppDelegate.h"

#include <glib-unix.h>

#include <csignal>

#include "App/WindowFrame.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Errors/CVTError.h"
#include "Core/Singletons/CVTLogger.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/Paths.h"

namespace vantor {

namespace {
constexpr const char* kMainWindowKey = "main_window";

gboolean quit_on_signal(gpointer data) {
    log_info("quit_on_signal");
    static_cast<Gtk::Application*>(data)->quit();
    return G_SOURCE_CONTINUE;
}
}  // namespace

AppDelegate::AppDelegate() {
    app_ = Gtk::Application::create(application_id, Gio::Application::Flags::HANDLES_OPEN);
    app_->signal_startup().connect([this] { application_did_finish_launching(); });
    app_->signal_activate().connect([this] { activate(); });
    app_->signal_open().connect([this](const Gio::Application::type_vec_files&, const Glib::ustring&) { activate(); });
    app_->signal_shutdown().connect([this] {
        if (window_ && window_->get_width() > 0) {
            WindowFrame{0, 0, window_->get_width(), window_->get_height()}.save(kMainWindowKey);
        }
        log_info("application_will_terminate");
        CVTLogger::shared().flush();
    });
    awake_from_nib();
}

void AppDelegate::awake_from_nib() {
    set_app_display_name("Mail Vantor");
    // A second launch finds the first through the application id on the session bus and activates it.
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

    window_ = std::make_unique<Gtk::ApplicationWindow>();
    window_->set_title(app_display_name());
    restore_and_track_frame(*window_, kMainWindowKey, 800, 600);
    app_->add_window(*window_);
    launched_ = true;
    log_verbose("app_did_finish_launching");
}

void AppDelegate::activate() {
    if (!launched_ || !window_) return;
    window_->present();
}

}  // namespace vantor
