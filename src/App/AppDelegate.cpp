#include "AppDelegate.h"

#include <glib-unix.h>

#include <csignal>
#include <mutex>

#include "AppIcon.h"
#include "LaunchOptions.h"
#include "LaunchFailure.h"

#include "Accounts/Google/CVTGmailUtility.h"
#include "Accounts/Google/GoogleSettingsFile.h"
#include "Platform/Google/SecretTokenStore.h"
#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "Actions/Kinds/CVTActionOperationForKind.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Manager/CVTComposeEntryHooks.h"
#include "Composer/CVTComposerViewController.h"
#include "Content/Attachments/CVTAttachmentManager.h"
#include "Platform/AppKit/ApplicationWindows.h"
#include "Platform/AppKit/WindowSurfaceGuard.h"
#include "Accounts/Notifications/CVTNotificationCenterUtility.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Accounts/ui/CVTAddAccountViewController.h"
#include "Accounts/ui/NewMailAttention.h"
#include "Content/Attachments/AttachmentPreview.h"
#include "Accounts/SignIn/BrowserOpener.h"
#include "Accounts/SignIn/CVTSignInHolder.h"
#include "Core/Config/ServicesSettingsFile.h"
#include "Core/ui/PreferenceFileAlerts.h"
#include "Drafts/CVTComposerModel.h"
#include "Drafts/Entry/CVTComposeEntry.h"
#include "Drafts/Entry/CVTComposerMacManager.h"
#include "Drafts/Entry/MailtoLink.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "Core/Lifecycle/CVTAppLifeCycle.h"
#include "Core/Startup/CVTStartAppOperation.h"
#include "MainWindow/CVTDarkMode.h"
#include "MainWindow/CVTMainViewController.h"
#include "MainWindow/Interface/CVTInterface.h"
#include "MainWindow/List/CVTMessageViewController.h"
#include "MainWindow/Search/CVTSearchFieldViewController.h"
#include "MainWindow/Menus/CVTAppMenu.h"
#include "MainWindow/Toolbar/CVTMainToolBar.h"
#include "ViewKit/Windows/CVTWindowState.h"
#include "People/CVTIconManager.h"
#include "People/CVTInboxVantorImageManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "Preferences/PreferencesHooks.h"
#include "Reader/CVTHtmlManager.h"
#include "Platform/Google/GoogleSettings.h"
#include "Store/Boot/CVTBoot.h"
#include "ViewKit/CVTColorManager.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Errors/CVTError.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Core/Singletons/CVTLogger.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/StringHelpers.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/MainQueueHooks.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/System/Paths.h"
#include "Sync/Requests/CVTRefreshConfiguration.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {
constexpr const char* kMainWindowKey = "main_window";
constexpr const char* kStoreName = "VantorOSX";

// How long a quit asked from outside waits for the open composers' saves before it goes all the same.
constexpr auto kSignalQuitSaveLimit = std::chrono::seconds(10);

gboolean quit_on_signal(gpointer data) {
    static_cast<AppDelegate*>(data)->quit_on_signal();
    return G_SOURCE_CONTINUE;
}
}  // namespace

// What the quit flow sees of the running application. Sending reports nothing until sending lands; the saves
// and uploads that closing composers started count as pending work, so the quit waits for them.
class AppDelegate::QuitBridge : public QuitEnvironment {
public:
    explicit QuitBridge(AppDelegate& owner) : owner_(owner) {}
    bool is_sending() const override { return false; }
    bool has_pending_actions() const override {
        return CVTActionManager::shared().action_local_queue.operation_count() > 0 ||
               CVTComposerViewController::pending_work() > 0;
    }
    int visible_composer_count() const override {
        return static_cast<int>(visible_composer_controllers(*owner_.app_).size());
    }
    bool force_close_composers() override {
        bool closed = true;
        for (auto* composer : visible_composer_controllers(*owner_.app_)) closed = composer->close_saving_draft() && closed;
        if (!closed) log_error("force_close_composers: composers stay open, the quit stops");
        return closed;
    }
    void hide_all_windows() override {
        for (auto* window : owner_.app_->get_windows()) {
            if (window->get_visible()) window->hide();
        }
    }
    void stop_action_retries() override {
        auto& actions = CVTActionManager::shared();
        actions.terminatingx = true;
        actions.pause_retry_timer();
    }
    void request_termination() override { owner_.request_quit(); }
    int ask(const QuitQuestion& question) override {
        return run_modal_alert(question.message, question.informative, question.buttons);
    }

private:
    AppDelegate& owner_;
};

// The delegate's roles as a listener, each an object of its own so the weak listener lists can hold it.
class AppDelegate::Listeners : public CVTStartAppOperationProtocol,
                               public CVTReachabilityProtocol,
                               public CVTAppLifeCycleProtocol {
public:
    explicit Listeners(AppDelegate& owner) : owner_(owner) {}
    void startup_done() override { owner_.startup_done(); }
    void reachability_changed(bool) override {}
    void will_power_off() override { CVTReachability::shared().stop_listening(); }
    void will_sleep() override { CVTReachability::shared().stop_listening(); }
    void did_wake() override {
        CVTReachability::shared().start_listening();
        owner_.app_del_refresh_inboxes();
    }


private:
    AppDelegate& owner_;
};

AppDelegate::AppDelegate(std::vector<SubsystemInstall> installs) : installs_(std::move(installs)) {
    Services::make_current(services_);
    listeners_ = std::make_shared<Listeners>(*this);
    startup_listener_ = listeners_;
    reachability_listener_ = listeners_;
    life_cycle_listener_ = listeners_;
    app_ = Gtk::Application::create(application_id, Gio::Application::Flags::HANDLES_COMMAND_LINE);
    add_launch_options(*app_);
    app_->signal_handle_local_options().connect(&answer_version, false);
    app_->signal_startup().connect([this] { application_did_finish_launching(); });
    app_->signal_activate().connect([this] { activation_routine(); });
    app_->signal_command_line().connect(sigc::mem_fun(*this, &AppDelegate::handle_command_line), false);
    app_->signal_shutdown().connect([this] { application_will_terminate(); });
    auxiliary_windows = std::make_shared<CVTAuxiliaryWindows>(app_);
    quit_bridge_ = std::make_shared<QuitBridge>(*this);
    quit_flow_ = std::make_unique<CVTQuitFlow>(quit_bridge_);
    awake_from_nib();
}

AppDelegate::~AppDelegate() { signal_quit_wait_.disconnect(); }

void AppDelegate::awake_from_nib() {
    set_app_display_name("Mail Vantor");
    // A second launch finds the first through the application id on the session bus and hands it its
    // command line, so one instance runs.
}

int AppDelegate::run(int argc, char** argv) {
    main_queue::adopt_current_thread();
    guard_window_surfaces();
    g_unix_signal_add(SIGTERM, vantor::quit_on_signal, this);
    g_unix_signal_add(SIGINT, vantor::quit_on_signal, this);
    int status = app_->run(argc, argv);
    return launch_failed_ ? 1 : status;
}

std::optional<LaunchFailure> AppDelegate::boot(CVTEnvironment environment, const std::string& folder_name) {
    // The user defaults live in the tree's Preferences folder; the logger reads its run counter from them.
    UserDefaults::standard().set_file(paths::application_support() / folder_name / "Preferences" /
                                      "user-defaults.ini");
    CVTLogger::shared().setup(environment);
    auto& config = CVTConfig::shared();
    try {
        config.load(environment, folder_name);
    } catch (const CVTError& error) {
        log_error("Failed CVTConfig: " + error.text() + ".");
        return LaunchFailure::folders(error);
    }
    CVTPreferenceData::shared().load(config.pref_path ? std::optional<std::filesystem::path>(*config.pref_path)
                                                      : std::nullopt);

    auto& dark_mode = CVTDarkMode::shared();
    dark_mode.get_window();
    dark_mode.darkmode = dark_mode.is_dark_appearance();

    auto& colors = CVTColorManager::shared();
    colors.dark = &dark_mode;
    if (dark_mode.darkmode) {
        colors.set_dark_colors();
    } else {
        colors.set_light_colors();
    }
    NotificationCenter::default_center().add_observer("dark_mode_changed_noty",
                                                      [](const Notification&) { CVTColorManager::shared().dark_mode_color_changed(); });
    CVTFontManager::shared().font_cache.count_limit = 100;

    auto& html = CVTHtmlManager::shared();
    html.load_render_html(config.app_render_assets_path);
    html.load_composer_html(config.app_composer_assets_path);
    html.load_signature_html(config.app_signature_assets_path);
    return std::nullopt;
}

void AppDelegate::application_did_finish_launching() {
    UserDefaults::standard().register_defaults({{"NSApplicationCrashOnExceptions", true}});
    AppIcon::install();
    CVTNotificationCenterUtility::set_notification_icon(AppIcon::notification_icon());
    if (BundleInfo::main().identifier) app_env = CVTEnvironment::prd;
    if (auto failure = boot(app_env, app_support_folder_name)) return fail_launch(*failure);
    watch_preference_file(CVTPreferenceData::shared());
    if (auto path = ServicesSettingsFile::default_path()) {
        if (auto failure = services_settings_failure(*path)) return fail_launch(*failure);
    }
    install_actions();
    register_services();

    window_ = std::make_unique<Gtk::ApplicationWindow>();
    window_->set_title(app_display_name());
    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    window_->set_titlebar(*header);
    main_tool_bar_ = std::make_unique<CVTMainToolBar>(*header, app_env == CVTEnvironment::prd);
    // The pages of the header bar's text buttons: the "pages" group of "services.ini"; a button without one is
    // not shown.
    if (auto path = ServicesSettingsFile::default_path()) {
        if (auto file = ServicesSettingsFile::load(*path)) {
            main_tool_bar_->feedback_url = file->value("pages", "feedback");
            main_tool_bar_->slack_url = file->value("pages", "slack");
            main_tool_bar_->localize_url = file->value("pages", "localize");
            main_tool_bar_->rebuild_items();
        }
    }
    app_menu_ = CVTAppMenu::create(main_window_undo_manager_);
    app_->set_menubar(app_menu_->main_menu);
    window_->set_show_menubar(true);
    window_->insert_action_group("win", app_menu_->actions);
    window_->insert_action_group("fm", app_menu_->folder_menus.actions);
    window_->add_controller(app_menu_->shortcuts);
    main_controller_ = std::make_unique<CVTMainViewController>();
    window_->set_child(main_controller_->view());
    auto frame = CVTWindowState::frame_for_key(kMainWindowKey, 800, 600);
    window_->set_default_size(frame.width, frame.height);
    window_state_ = std::make_unique<CVTWindowState>(*window_, kMainWindowKey);
    window_state_->start_observing();
    window_state_->place_as_stored();
    // Closing the main window asks to quit, with the same questions as the Quit command.
    window_->signal_close_request().connect(
        [this] {
            request_quit();
            return true;
        },
        false);
    app_->add_window(*window_);
    // Becoming and resigning active follow the application as a whole: focus moving from the main window to
    // one of our dialogs is neither.
    activity_ = std::make_unique<ApplicationActivity>(app_);
    activity_->on_became_active = [this] { application_did_become_active(); };
    activity_->on_resigned_active = [this] { application_did_resign_active(); };
    show_new_mail_attention(*window_, [this] { return activity_ && activity_->is_active(); });
    apply_launch_configuration();
    check_services();

    CVTInboxVantorImageManager::shared().load_index();
    CVTInboxVantorImageManager::shared().create_cache_folder();
    launched_ = true;
    log_verbose("app_did_finish_launching");

    // Only an open store lets start-up run; a store that fails stops the launch.
    CVTBoot::boot_data(kStoreName, [this](std::optional<CVTError> failure) {
        if (!failure) return start_app();
        main_queue::async([this, failure = std::move(*failure)] {
            fail_launch(LaunchFailure::store(CVTBoot::store_file(kStoreName), failure));
        });
    });
}

void AppDelegate::fail_launch(const LaunchFailure& failure) {
    launch_failed_ = true;
    show_launch_failure(app_, failure, window_.get(), [app = app_] { app->quit(); });
}

void AppDelegate::register_services() {
    for (const auto& subsystem : installs_) subsystem.install(*services_);
    // What only the running application answers: the parent of the sign-in sheet, the main window's message
    // display and the notifications' action.
    auto sheets = CVTAddAccountCreateViewController::shared();
    sheets->parent_window = [this]() -> Gtk::Window* { return window_.get(); };
    add_account_factory_ = sheets;
    services_->hooks<CVTAccountsHooks>().show_select_message = [this](const CVTShowMessageRequest& request) {
        if (main_controller_) main_controller_->show_select_message(request);
    };
    CVTNotificationCenterUtility::install_notification_action(G_APPLICATION(app_->gobj()));
}

void AppDelegate::check_services() {
    // A hook left unset would make a command the user gives do nothing: refuse to start instead.
    try {
        services_->require<CVTStartupServices, CVTAccountsHooks, CycleHooks, TokenStoreHooks, AttachmentPreviewHooks,
                           DraftActionHooks, ComposeEntryHooks, ComposerManagerHooks,
                           DraftOperationHooks, PreferencesHooks, MainQueueHooks>();
    } catch (const MissingHooks& missing) {
        log_error(std::string("launch refused, ") + missing.what());
        CVTLogger::shared().flush();
        g_error("Launch refused, %s.", missing.what());  // does not return
    }
}

void AppDelegate::start_app() {
    CVTAttachmentManager::shared();  // from start-up on; it clears temporary copies an earlier run left
    auto op = std::make_shared<CVTStartAppOperation>();
    op->add_account_create_view_controller = add_account_factory_;
    op->services = services_;
    op->startup_delegate = startup_listener_;
    start_up_queue_.add_operation(op);
}

void AppDelegate::startup_done() {
    main_queue::async([this] { app_post_load_interface(); });
}

void AppDelegate::app_post_load_interface() {
    log_verbose("app_post_load_interface");
    if (!main_controller_) {
        log_error("Nil my_main_controller");
        return;
    }
    main_controller_->post_load_interface();
    auto& actions = CVTActionManager::shared();
    actions.undoManager = main_window_undo_manager_;
    actions.undo_delegatex = app_menu_;
    actions.reset_pending_actions_then_start_retries(std::chrono::seconds(30));
    // The interface commands reach the list and the search box; the list shows the search's results.
    CVTInterface::install(actions);
    auto& interface = CVTInterface::shared();
    interface.message_delegate = main_controller_->message_view_controller;
    interface.search_interface_delegate = main_tool_bar_->search_field_controller();
    main_tool_bar_->search_field_controller()->search_field_multi_delegatex.add(main_controller_->message_view_controller);
    main_tool_bar_->search_field_controller()->focus_after_search = [this]() -> Gtk::Widget* {
        return main_controller_ ? main_controller_->message_view_controller->message_list_widget() : nullptr;
    };
    keyboard_events_.start_monitoring(*window_, main_controller_->view());
    interface_loaded_ = true;
    auto& reachability = CVTReachability::shared();
    reachability.add_listener(reachability_listener_);
    reachability.start_listening();
    auto& life_cycle = CVTAppLifeCycle::shared();
    life_cycle.start_observing();
    life_cycle.add_listener(life_cycle_listener_);
    free_memory_after_refresh_ = std::make_shared<FreeMemoryAfterRefresh>();
    CVTAppCycleManager::shared().cycle_multi_delegate.add(free_memory_after_refresh_);
}

void AppDelegate::application_did_become_active() {
    log_verbose("applicationDidBecomeActive");
    activation_routine();
    CVTNotificationCenterUtility::clear_dock_badge();
}

void AppDelegate::application_did_resign_active() {
    log_verbose("applicationDidResignActive");
    CVTAppCycleManager::shared().clean_on_resign_active([](std::optional<CVTError> error) {
        if (error) log_error("clean_messages " + error->text());
    });
}

void AppDelegate::apply_launch_configuration() {
    CVTRefreshConfiguration::current().apply_launch_limits();
    // The OAuth client values and every Google host come from the settings ("services.ini" when present).
    GoogleSettings::set_current(configured_google_settings());
    auto google = GoogleSettings::current();
    apply_sign_in_settings(google);
    // The refresh cycle asks before every tick whether the Gmail host it will talk to can be reached.
    CVTReachability::set_watched_url(google.gmail_base_url);
    if (auto parts = split_url(google.gmail_base_url)) log_verbose("reachability_host " + parts->origin);
    CVTGmailUtility::set_scopes(CVTGmailUtility::launch_scopes());
}

void AppDelegate::apply_sign_in_settings(const GoogleSettings& google) {
    // The "sign_in" group of "services.ini": "browser=fetch" lets the client open an authorisation page on
    // this machine itself (the bundled test server approves at once: the demo and the tests), and
    // "token_store=memory" keeps the demo's tokens out of the user's keyring. Real pages always go to the
    // browser and real tokens to the Secret Service.
    std::string browser, token_store;
    if (auto path = ServicesSettingsFile::default_path()) {
        if (auto file = ServicesSettingsFile::load(*path)) {
            file->read("sign_in", "browser", browser);
            file->read("sign_in", "token_store", token_store);
        }
    }
    auto page = split_url(google.authorization_url);
    bool local = page && is_loopback_host(page->host);
    if ((browser == "fetch" || token_store == "memory") && !local) {
        log_warn("sign_in settings ignored for a remote authorisation page");
        browser.clear();
        token_store.clear();
    }
    if (browser == "fetch") services_->hooks<BrowserOpenerHooks>().object = std::make_shared<FetchingBrowserOpener>();
    auto& tokens = services_->hooks<TokenStoreHooks>();
    if (token_store == "memory") {
        tokens.object = std::make_shared<MemoryTokenStore>();
    } else {
        tokens.object = std::make_shared<SecretTokenStore>();
    }
}

void AppDelegate::install_actions() {
    // The desktop's launcher menu offers these (see the .desktop file), as does the application.
    app_->add_action("get-new-mail", [this] { app_del_refresh_inboxes(); });
    app_->add_action("compose-new-message", [this] { app_del_compose_new_message(); });
    app_->add_action("show-main-window", [this] { app_del_show_main_window(); });
    app_->add_action("quit", [this] { request_quit(); });
    app_->add_action("preferences", [this] { preference_out(); });
    app_->add_action("contacts", [this] { show_contacts(); });
    app_->add_action("actions", [this] { show_actions(); });
    app_->set_accel_for_action("app.preferences", "<Control>comma");
    app_->set_accel_for_action("app.quit", "<Control>q");
    app_->set_accel_for_action("app.compose-new-message", "<Control>n");
}

int AppDelegate::handle_command_line(const Glib::RefPtr<Gio::ApplicationCommandLine>& command_line) {
    if (launch_failed_) return 1;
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
    g_auto(GStrv) argv = command_line->get_arguments(argc);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        // As the desktop's mail handler: a mailto: link opens a new message to its addresses.
        if (auto bag = composer_bag_for_mailto(argv[i])) {
            log_verbose("app_del_compose_mailto");
            CVTComposeEntry::compose_custom(std::make_shared<CVTComposerInfoBag>(std::move(*bag)));
            handled = true;
            continue;
        }
        auto file = command_line->create_file_for_arg(argv[i]);
        if (file && !file->get_path().empty()) files.emplace_back(file->get_path());
    }
    if (!files.empty()) {
        open_files(files);
        handled = true;
    }
    if (!handled || options->contains("show-main-window")) activation_routine();
    return 0;
}

void AppDelegate::activation_routine() {
    if (!launched_ || !window_) return;
    if (visible_windows(*app_).empty()) window_->present();
    for (auto* composer : visible_composer_windows(*app_)) composer->present();
}

void AppDelegate::app_del_refresh_inboxes() {
    log_verbose("app_del_refresh_inboxes");
    // The inbox refresh command; the action manager takes it over when actions land.
    CVTAppCycleManager::shared().run_refresh(CVTMultipleRefreshInfo::inbox_request());
}

void AppDelegate::app_del_compose_new_message() {
    log_verbose("app_del_compose_new_message");
    CVTActionManager::shared().run_action(cvt_action_type::compose);
}

void AppDelegate::app_del_show_main_window() { activation_routine(); }

void AppDelegate::open_files(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return;
    auto bag = std::make_shared<CVTComposerInfoBag>();
    for (const auto& path : paths) bag->ci_attachments.push_back(CVTComposerAttachment::from_file(path, url_file_size(path)));
    CVTComposeEntry::compose_custom(std::move(bag));
}

void AppDelegate::preference_out() { auxiliary_windows->preference_out(); }
void AppDelegate::show_contacts() { auxiliary_windows->show_contacts(); }
void AppDelegate::show_actions() { auxiliary_windows->show_actions(); }

// A quit asked from outside (the session ending, a kill) asks nothing: what is typed in the open composers is
// saved as their drafts first, then the program ends; stored actions go on at the next launch. A second signal
// ends it at once.
void AppDelegate::quit_on_signal() {
    log_info("quit_on_signal");
    if (signal_quit_wait_.connected() || !quit_bridge_ || quit_bridge_->visible_composer_count() == 0) {
        app_->quit();
        return;
    }
    quit_bridge_->stop_action_retries();
    quit_bridge_->force_close_composers();
    const auto deadline = std::chrono::steady_clock::now() + kSignalQuitSaveLimit;
    signal_quit_wait_ = Glib::signal_timeout().connect(
        [this, deadline] {
            bool saved = quit_bridge_->visible_composer_count() == 0 && CVTComposerViewController::pending_work() == 0;
            if (!saved && std::chrono::steady_clock::now() < deadline) return true;
            if (!saved) log_error("quit_on_signal: the composers' saves did not end in time");
            app_->quit();
            return false;
        },
        50);
}

void AppDelegate::request_quit() {
    if (quit_flow_->should_terminate()) app_->quit();
}

void AppDelegate::application_will_terminate() {
    stop_new_mail_attention();
    if (window_state_) window_state_->save();
    CVTSignInHolder::shared()->cancel_pending();  // ends a sign-in still waiting in the browser
    CVTReachability::shared().stop_listening();
    CVTAppCycleManager::shared().inbox_timer().pause();
    log_info("application_will_terminate");
    CVTLogger::shared().flush();
}

}  // namespace vantor
