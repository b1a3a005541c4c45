/*
 * Builds the menu bar with its actions and keys, and keeps them in step with the undo manager, the
 * selection and the composer. install() makes the menu objects once, and later rebuilds fill those
 * same objects in place. A command's type travels as the action's text parameter and is turned
 * back into a type, then run on the selected threads; send items call the composer's callback
 * instead. Account events move the thread observers to the new selection and start a delayed
 * rebuild of Messages, while undo changes rebuild Edit at once.
 */
#include "CVTAppMenu.h"

#include "Accounts/Manager/CVTAccountManager.h"
#include "MainWindow/Interface/ActionCommand.h"
#include "Actions/Utility/CVTActionUtility.h"
#include "CVTThreadActionMenu.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/CVTLogger.h"
#include "Platform/AppKit/Alert.h"
#include "Platform/AppKit/WorkspaceReveal.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/UndoManager.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTThread.h"
#include "Platform/Foundation/Localization.h"
#include "ViewKit/Windows/ToolbarKey.h"

namespace vantor {

namespace {

// Long enough for a clicked thread's page to be shown before the menu is made again.
constexpr unsigned k_messages_rebuild_delay_ms = 250;

// The log files hold addresses and folder names: they leave only when the user says so.
void ask_with_alert(std::function<void(bool)> answer) {
    // Stays null when there is no running Gtk application or no active window; the alert is then
    // shown without a parent.
    Gtk::Window* parent = nullptr;
    if (auto app = Gtk::Application::get_default()) {
        if (auto gtk_app = std::dynamic_pointer_cast<Gtk::Application>(app)) parent = gtk_app->get_active_window();
    }
    int chosen = run_modal_alert(_("Send the log files to support?"),
                                 _("A new message to support opens with the log files attached; they name your accounts, "
                                   "addresses and folders. Nothing is sent until you send that message."),
                                 {_("Cancel"), _("Send Logs")}, parent);
    // The answer counts from the button list above: 0 is Cancel and 1 is Send Logs. Other results
    // also count as a refusal.
    answer(chosen == 1);
}

// The send items and their window actions.
constexpr std::pair<cvt_action_type, const char*> composer_items[] = {
    {cvt_action_type::send_menu_message, "composer-send"},
    {cvt_action_type::send_menu_and_archive, "composer-send-archive"},
    {cvt_action_type::send_menu_attach_files, "composer-attach"},
    {cvt_action_type::send_menu_save_draft, "composer-save"}};

// Null for a type that is not in composer_items; menu_action_for takes that as the sign of an
// ordinary command.
const char* composer_action_name(cvt_action_type type) {
    for (auto [kind, name] : composer_items)
        if (kind == type) return name;
    return nullptr;
}

// The window action an action type's menu item names.
std::string menu_action_for(const CVTActionUIInfo& info) {
    // send_menu_save_draft gives "win.composer-save", while a type outside the table gives
    // "win.run-action" and is told apart by the action's parameter.
    auto composer = composer_action_name(info.action_type);
    return composer ? std::string("win.") + composer : std::string("win.run-action");
}

// Expanded from the same list that names the action types, so a type added there gets its shortcut
// without a change here.
constexpr cvt_action_type all_action_types[] = {
#define VANTOR_ACTION_CASE(name, raw) cvt_action_type::name,
    VANTOR_ACTION_TYPES(VANTOR_ACTION_CASE)
#undef VANTOR_ACTION_CASE
};

const char* const undo_accel = "<Control>z";
const char* const redo_accel = "<Control><Shift>z";

Glib::RefPtr<Gtk::Shortcut> shortcut(const std::string& accel, const std::string& action,
                                     const Glib::VariantBase& argument = {}) {
    auto made = Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(accel), Gtk::NamedAction::create(action));
    // An empty variant tests false, so undo and redo get no arguments. The actions declared with a
    // string parameter need one, or the key would not activate them.
    if (argument) made->set_arguments(argument);
    return made;
}

}  // namespace

std::shared_ptr<CVTAppMenu> CVTAppMenu::create(std::shared_ptr<UndoManager> undo_manager, RunAction run_action,
                                               CVTFolderMenus::RunInfo run_info) {
    // Two steps, because install() calls weak_from_this and shared_from_this, which work only once
    // a shared_ptr owns the object. The constructor is private, so std::make_shared cannot be
    // used.
    std::shared_ptr<CVTAppMenu> menu(new CVTAppMenu(std::move(undo_manager), std::move(run_action), std::move(run_info)));
    menu->install();
    return menu;
}

CVTAppMenu::CVTAppMenu(std::shared_ptr<UndoManager> undo_manager, RunAction run_action, CVTFolderMenus::RunInfo run_info)
    : folder_menus(std::move(run_info)),
      ask_send_logs(ask_with_alert),
      undo_manager_(std::move(undo_manager)),
      run_action_(run_action ? std::move(run_action) : action_manager_command()) {}

CVTAppMenu::~CVTAppMenu() {
    messages_rebuild_.disconnect();
    // Observer number 0 stands for none: without an undo manager install() never registers one.
    if (undo_manager_ && undo_observer_) undo_manager_->remove_change_observer(undo_observer_);
    stop_watching_selection();
}

void CVTAppMenu::install() {
    std::weak_ptr<CVTAppMenu> weak = weak_from_this();
    // Edit follows the undo manager: a redo step is filed only once its undo's record exists.
    if (undo_manager_) {
        undo_observer_ = undo_manager_->add_change_observer([weak] {
            if (auto self = weak.lock()) self->rebuild_edit_menu();
        });
    }
    actions = Gio::SimpleActionGroup::create();
    // The handlers capture the menu weakly: it owns the group that holds them, so a strong capture
    // would form a cycle and the destructor would never run.
    actions->add_action_with_parameter("run-action", Glib::VARIANT_TYPE_STRING, [weak](const Glib::VariantBase& parameter) {
        if (auto self = weak.lock()) self->mac_thread_menu_action(parameter);
    });
    // The send commands belong to a composer: without one they are never enabled.
    for (auto [kind, name] : composer_items) {
        composer_actions_[kind] = actions->add_action_with_parameter(
            name, Glib::VARIANT_TYPE_STRING, [weak, kind](const Glib::VariantBase&) {
                auto self = weak.lock();
                // The callback is read when the item runs, not when the action is made, so the
                // command goes to the composer that was validated last.
                if (self && self->composer_run_) self->composer_run_(kind);
            });
    }
    validate_composer_items(std::nullopt);
    install_shortcuts();
    // The store's folder, selected in the file manager; nothing before the configuration has its paths.
    actions->add_action("show-data", [] {
        if (auto path = CVTConfig::shared().app_data_path) reveal_in_desktop_file_manager(*path);
    });
    send_logs_ = actions->add_action("send-logs", [weak] {
        auto self = weak.lock();
        if (!self || !self->ask_send_logs) return;
        // ask_send_logs may answer later than this call returns; the handler needs nothing from
        // the menu by then, so it captures nothing.
        self->ask_send_logs([](bool send) {
            if (send) CVTLogger::shared().send_logs();
        });
    });
    undo_ = actions->add_action("undo", [weak] {
        auto self = weak.lock();
        if (!self || !self->undo_manager_) return;
        self->undo_manager_->undo();
        // Rebuilt here as well as from the change observer, so the names and enabled states are
        // current as soon as the step returns.
        self->rebuild_edit_menu();
    });
    redo_ = actions->add_action("redo", [weak] {
        auto self = weak.lock();
        if (!self || !self->undo_manager_) return;
        self->undo_manager_->redo();
        self->rebuild_edit_menu();
    });

    auto application = Gio::Menu::create();
    application->append(_("Preferences..."), "app.preferences");
    auto windows = Gio::Menu::create();
    windows->append(_("Contacts"), "app.contacts");
    windows->append(_("Actions"), "app.actions");
    application->append_section(windows);
    auto data = Gio::Menu::create();
    data->append(_("Show Data"), "win.show-data");
    data->append(_("Send Logs"), "win.send-logs");
    application->append_section(data);
    auto quit = Gio::Menu::create();
    quit->append(_("Quit"), "app.quit");
    application->append_section(quit);

    edit_menu_ = Gio::Menu::create();
    messages_menu = Gio::Menu::create();
    // The Edit and Messages menus go into the bar while still empty. Gio menus are live models, so
    // the rebuilds below show up in the bar without appending them again.
    main_menu = Gio::Menu::create();
    main_menu->append_submenu(_("Mail Vantor"), application);
    main_menu->append_submenu(_("Edit"), edit_menu_);
    main_menu->append_submenu(_("Messages"), messages_menu);
    // These calls need what was made above: rebuild_edit_menu enables undo_ and redo_, and
    // update_send_logs enables send_logs_.
    rebuild_edit_menu();
    rebuild_messages_menu();
    update_send_logs();
    // Registered last, so that an account event finds the menus and actions already made.
    CVTAccountManager::shared()->add_listener(shared_from_this());
}

void CVTAppMenu::rebuild_messages_menu() {
    // A direct call takes over a rebuild that is still waiting: clearing the flag and the timer
    // keeps the menu from being made a second time for the same change.
    messages_rebuild_pending_ = false;
    messages_rebuild_.disconnect();
    auto threads = current_selected_threads();
    auto built = thread_action_menu(CVTActionUtility::main_menu_infos(threads), threads, menu_action_for, folder_menus,
                                    "messages");
    // Only the sections that changed: a selection showing the same commands leaves the menu bar alone.
    update_menu_in_place(*messages_menu, built);
}

void CVTAppMenu::install_shortcuts() {
    shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::BUBBLE);
    shortcuts->set_name("menu-shortcuts");
    // The key each action type's item shows, whichever menu shows it (bare keys are the key monitor's).
    for (auto type : all_action_types) {
        auto info = CVTActionUtility::ui_info(type);
        auto accel = CVTActionUtility::accelerator(info->key_equivalent, info->key_equivalent_modifier_mask);
        if (accel.empty()) continue;
        // The parameter is the type's raw text, the same form that mac_thread_menu_action parses.
        // The composer actions accept it too but ignore it, since their type is captured in the
        // handler.
        shortcuts->add_shortcut(
            shortcut(accel, menu_action_for(*info), Glib::Variant<Glib::ustring>::create(std::string(raw_value(type)))));
    }
    shortcuts->add_shortcut(shortcut(undo_accel, "win.undo"));
    shortcuts->add_shortcut(shortcut(redo_accel, "win.redo"));
}

// Without recipients both send items are off while attaching and saving stay on. With recipients
// but no archiving offered, send_menu_message is on and send_menu_and_archive stays off.
bool CVTAppMenu::composer_item_enabled(cvt_action_type type, const ComposerMenuState& composer) {
    switch (type) {
        case cvt_action_type::send_menu_message: return composer.has_recipients;
        case cvt_action_type::send_menu_and_archive: return composer.has_recipients && composer.send_and_archive_offered;
        default: return true;
    }
}

void CVTAppMenu::validate_composer_items(std::optional<ComposerMenuState> composer) {
    // Replaced on each call, so passing no composer also drops the previous one's callback and a
    // closed composer receives no more commands.
    composer_run_ = composer ? composer->run : nullptr;
    for (auto& [kind, action] : composer_actions_)
        action->set_enabled(composer && composer->run && composer_item_enabled(kind, *composer));
}

void CVTAppMenu::update_send_logs() { send_logs_->set_enabled(CVTLogger::shared().can_send_logs()); }

void CVTAppMenu::rebuild_edit_menu() {
    bool can_undo = undo_manager_ && undo_manager_->can_undo();
    bool can_redo = undo_manager_ && undo_manager_->can_redo();
    // The names are asked for only when there is a step to name; an empty name falls back to the
    // plain label. A step named "Archive" reads "Undo Archive".
    std::string undo_name = can_undo ? undo_manager_->undo_action_name() : "";
    std::string redo_name = can_redo ? undo_manager_->redo_action_name() : "";
    auto wanted = Gio::Menu::create();
    auto entry = [&](const std::string& label, const char* action, const char* accel) {
        auto item = Gio::MenuItem::create(label, action);
        item->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accel));
        wanted->append_item(item);
    };
    // undo_accel and redo_accel also feed install_shortcuts, so the key shown beside the item is
    // the key that works.
    entry(undo_name.empty() ? _("Undo") : format_text("Undo %s", undo_name), "win.undo", undo_accel);
    entry(redo_name.empty() ? _("Redo") : format_text("Redo %s", redo_name), "win.redo", redo_accel);
    // A composer's formatting toolbar, from its body (the window's action; other windows have none).
    auto toolbar = Gio::Menu::create();
    auto go_to_toolbar = Gio::MenuItem::create(_("Go to Toolbar"), std::string("win.") + toolbar_key_action);
    go_to_toolbar->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(toolbar_key_accel));
    toolbar->append_item(go_to_toolbar);
    wanted->append_section(toolbar);
    update_menu_in_place(*edit_menu_, wanted);
    // The actions are set apart from the labels: the menu text comes from the model, but whether
    // an item or its key works depends on the action's enabled state.
    undo_->set_enabled(can_undo);
    redo_->set_enabled(can_redo);
}

void CVTAppMenu::mac_thread_menu_action(const Glib::VariantBase& parameter) {
    auto raw = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
    // Text that names no known type is logged and dropped, so run_action_ is always called with a
    // valid type.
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
    // Done for every event, whatever its kind, since the arguments are ignored. The observers move
    // to the current selection at once, while the costlier menu rebuild waits for the timer.
    watch_selection();
    rebuild_messages_menu_later();
    update_send_logs();
}

void CVTAppMenu::rebuild_messages_menu_later() {
    // The menu is only read when opened, and its commands take the selection as it is when they run: a click's
    // page goes first, and a run of arrow keys through the list makes the menu once, after the last.
    // At the default priority: a low one waits behind every frame, and a window that keeps drawing on a busy
    // machine would leave the menu showing another selection's commands.
    messages_rebuild_pending_ = true;
    // Dropping the waiting timer starts the 250 ms again: changes at 0, 100 and 200 ms give one
    // rebuild at about 450 ms.
    messages_rebuild_.disconnect();
    messages_rebuild_ = Glib::signal_timeout().connect(
        [weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->messages_rebuild_pending_) self->rebuild_messages_menu();
            // False ends the timeout after one run; a later change connects a new one.
            return false;
        },
        k_messages_rebuild_delay_ms, Glib::PRIORITY_DEFAULT);
}

void CVTAppMenu::watch_selection() {
    // Old observers go first, even if there turns out to be no store, so threads that left the
    // selection no longer cause rebuilds and a repeated call does not observe a thread twice.
    stop_watching_selection();
    auto store = os::ObjectStore::default_store();
    if (!store) return;
    std::weak_ptr<CVTAppMenu> weak = weak_from_this();
    for (const auto& thread : CVTAccountManager::shared()->my_selected_threads) {
        if (!thread) continue;
        auto monitor = store->monitor_object<CVTThread>(thread->object_id());
        // The kind of event is not looked at: a deletion leads to a rebuild just as an edit does.
        int token = monitor->add_observer([weak](os::ObjectMonitorBase::Event) {
            if (auto self = weak.lock()) self->selected_thread_changed();
        });
        // The monitor is kept together with its token, because removing the observer needs both.
        selection_monitors_.emplace_back(std::move(monitor), token);
    }
}

void CVTAppMenu::stop_watching_selection() {
    // Observers are removed before the list is cleared: a monitor that is also held elsewhere
    // would outlive its entry here and go on calling back.
    for (auto& [monitor, token] : selection_monitors_) monitor->remove_observer(token);
    selection_monitors_.clear();
}

void CVTAppMenu::selected_thread_changed() {
    // One rebuild for a burst of commits (the read mark of an opened thread among them).
    rebuild_messages_menu_later();
}

// The action passed in is not used; the names are read from the undo manager again.
void CVTAppMenu::undo_registered(const std::shared_ptr<CVTActionShadow>&) { rebuild_edit_menu(); }

}  // namespace vantor
