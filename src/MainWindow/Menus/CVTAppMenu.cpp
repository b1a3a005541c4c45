#include "CVTAppMenu.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/Interface/ActionCommand.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "CVTThreadActionMenu.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/CVTLogger.h"
#include "Platform/AppKit/Alert.h"
#include "MainWindow/Interface/WorkspaceReveal.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UndoManager.h"

namespace vantor {

namespace {

// The log files hold addresses and folder names: they leave only when the user says so.
void ask_with_alert(std::function<void(bool)> answer) {
    Gtk::Window* parent = nullptr;
    if (auto app = Gtk::Application::get_default()) {
        if (auto gtk_app = std::dynamic_pointer_cast<Gtk::Application>(app)) parent = gtk_app->get_active_window();
    }
    int chosen = run_modal_alert("Send the log files to support?",
                                 "A new message to support opens with the log files attached; they name your accounts, "
                                 "addresses and folders. Nothing is sent until you send that message.",
                                 {"Cancel", "Send Logs"}, parent);
    answer(chosen == 1);
}

// The send items and their window actions.
constexpr std::pair<cvt_action_type, const char*> composer_items[] = {
    {cvt_action_type::send_menu_message, "composer-send"},
    {cvt_action_type::send_menu_and_archive, "composer-send-archive"},
    {cvt_action_type::send_menu_attach_files, "composer-attach"},
    {cvt_action_type::send_menu_save_draft, "composer-save"}};

const char* composer_action_name(cvt_action_type type) {
    for (auto [kind, name] : composer_items)
        if (kind == type) return name;
    return nullptr;
}

}  // namespace

std::shared_ptr<CVTAppMenu> CVTAppMenu::create(std::shared_ptr<UndoManager> undo_manager, RunAction run_action,
                                               CVTFolderMenus::RunInfo run_info) {
    std::shared_ptr<CVTAppMenu> menu(new CVTAppMenu(std::move(undo_manager), std::move(run_action), std::move(run_info)));
    menu->install();
    return menu;
}

CVTAppMenu::CVTAppMenu(std::shared_ptr<UndoManager> undo_manager, RunAction run_action, CVTFolderMenus::RunInfo run_info)
    : folder_menus(std::move(run_info)),
      ask_send_logs(ask_with_alert),
      undo_manager_(std::move(undo_manager)),
      run_action_(run_action ? std::move(run_action) : action_manager_command()) {}

void CVTAppMenu::install() {
    std::weak_ptr<CVTAppMenu> weak = weak_from_this();
    actions = Gio::SimpleActionGroup::create();
    actions->add_action_with_parameter("run-action", Glib::VARIANT_TYPE_STRING, [weak](const Glib::VariantBase& parameter) {
        if (auto self = weak.lock()) self->mac_thread_menu_action(parameter);
    });
    // The send commands belong to a composer: without one they are never enabled.
    for (auto [kind, name] : composer_items) {
        composer_actions_[kind] = actions->add_action_with_parameter(
            name, Glib::VARIANT_TYPE_STRING, [weak, kind](const Glib::VariantBase&) {
                auto self = weak.lock();
                if (self && self->composer_run_) self->composer_run_(kind);
            });
    }
    validate_composer_items(std::nullopt);
    // The store's folder, selected in the file manager; nothing before the configuration has its paths.
    actions->add_action("show-data", [] {
        if (auto path = CVTConfig::shared().app_data_path) reveal_in_desktop_file_manager(*path);
    });
    send_logs_ = actions->add_action("send-logs", [weak] {
        auto self = weak.lock();
        if (!self || !self->ask_send_logs) return;
        self->ask_send_logs([](bool send) {
            if (send) CVTLogger::shared().send_logs();
        });
    });
    undo_ = actions->add_action("undo", [weak] {
        auto self = weak.lock();
        if (!self || !self->undo_manager_) return;
        self->undo_manager_->undo();
        self->rebuild_edit_menu();
    });
    redo_ = actions->add_action("redo", [weak] {
        auto self = weak.lock();
        if (!self || !self->undo_manager_) return;
        self->undo_manager_->redo();
        self->rebuild_edit_menu();
    });

    auto application = Gio::Menu::create();
    application->append("Preferences...", "app.preferences");
    auto windows = Gio::Menu::create();
    windows->append("Contacts", "app.contacts");
    windows->append("Actions", "app.actions");
    application->append_section(windows);
    auto data = Gio::Menu::create();
    data->append("Show Data", "win.show-data");
    data->append("Send Logs", "win.send-logs");
    application->append_section(data);
    auto quit = Gio::Menu::create();
    quit->append("Quit", "app.quit");
    application->append_section(quit);

    edit_menu_ = Gio::Menu::create();
    messages_menu = Gio::Menu::create();
    main_menu = Gio::Menu::create();
    main_menu->append_submenu("Mail Vantor", application);
    main_menu->append_submenu("Edit", edit_menu_);
    main_menu->append_submenu("Messages", messages_menu);
    rebuild_edit_menu();
    rebuild_messages_menu();
    update_send_logs();
    CVTAccountManager::shared()->add_listener(shared_from_this());
}

void CVTAppMenu::rebuild_messages_menu() {
    auto threads = CVTAccountManager::shared()->my_selected_threads;
    auto built = thread_action_menu(CVTActionUtility::main_menu_infos(threads), threads,
                                    [](const CVTActionUIInfo& info) {
                                        auto composer = composer_action_name(info.action_type);
                                        return composer ? std::string("win.") + composer : std::string("win.run-action");
                                    },
                                    folder_menus, "messages");
    messages_menu->remove_all();
    for (int i = 0; i < built->get_n_items(); ++i) {
        messages_menu->append_item(Glib::wrap(g_menu_item_new_from_model(G_MENU_MODEL(built->gobj()), i)));
    }
}

bool CVTAppMenu::composer_item_enabled(cvt_action_type type, const ComposerMenuState& composer) {
    switch (type) {
        case cvt_action_type::send_menu_message: return composer.has_recipients;
        case cvt_action_type::send_menu_and_archive: return composer.has_recipients && composer.send_and_archive_offered;
        default: return true;
    }
}

void CVTAppMenu::validate_composer_items(std::optional<ComposerMenuState> composer) {
    composer_run_ = composer ? composer->run : nullptr;
    for (auto& [kind, action] : composer_actions_)
        action->set_enabled(composer && composer->run && composer_item_enabled(kind, *composer));
}

void CVTAppMenu::update_send_logs() { send_logs_->set_enabled(CVTLogger::shared().can_send_logs()); }

void CVTAppMenu::rebuild_edit_menu() {
    bool can_undo = undo_manager_ && undo_manager_->can_undo();
    bool can_redo = undo_manager_ && undo_manager_->can_redo();
    std::string undo_name = can_undo ? undo_manager_->undo_action_name() : "";
    std::string redo_name = can_redo ? undo_manager_->redo_action_name() : "";
    edit_menu_->remove_all();
    edit_menu_->append(undo_name.empty() ? "Undo" : "Undo " + undo_name, "win.undo");
    edit_menu_->append(redo_name.empty() ? "Redo" : "Redo " + redo_name, "win.redo");
    undo_->set_enabled(can_undo);
    redo_->set_enabled(can_redo);
}

void CVTAppMenu::mac_thread_menu_action(const Glib::VariantBase& parameter) {
    auto raw = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
    auto type = action_type_from_raw(std::string(raw));
    if (!type) {
        log_warn("menu action unknown " + std::string(raw));
        return;
    }
    run_action_(*type, CVTAccountManager::shared()->my_selected_threads);
}

void CVTAppMenu::account_manager_did_change(const std::shared_ptr<CVTAccount>&, const std::shared_ptr<CVTFolder>&,
                                            const std::vector<std::shared_ptr<CVTThread>>&, account_manager_event,
                                            bool) {
    rebuild_messages_menu();
    update_send_logs();
}

void CVTAppMenu::undo_registered(const std::shared_ptr<CVTActionShadow>&) { rebuild_edit_menu(); }

}  // namespace vantor
