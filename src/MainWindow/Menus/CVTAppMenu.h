#pragma once
#include <map>
#include <optional>
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Accounts/Manager/CVTAccountManagerProtocol.h"
#include "Actions/Manager/CVTActionManager.h"
#include "CVTFolderMenus.h"
#include "MainWindow/Interface/ActionCommand.h"

namespace vantor {

namespace os {
class ObjectMonitorBase;
}  // namespace os
class CVTThread;
class UndoManager;

// The main window's menu bar: the application menu (preferences, contacts, actions, the data folder, quit),
// Edit with the undo and redo of the last command by name ("Undo Archive"), and Messages, made from the action
// vocabulary for the selection (only the sections whose commands changed are replaced), a moment after the
// selection or its threads changed. Its items run their commands on the selected threads through the action manager; the send items stay disabled until a composer offers them. Main thread only;
// make it with create().
class CVTAppMenu : public CVTAccountManagerEventProtocol,
                   public CVTActionManagerUndoProtocol,
                   public std::enable_shared_from_this<CVTAppMenu> {
public:
    using Threads = std::vector<std::shared_ptr<CVTThread>>;
    // Where the commands go: the action manager unless replaced (tests).
    using RunAction = ActionCommand;

    static std::shared_ptr<CVTAppMenu> create(std::shared_ptr<UndoManager> undo_manager, RunAction run_action = {},
                                              CVTFolderMenus::RunInfo run_info = {});
    ~CVTAppMenu() override;

    // What the key composer tells the menu: whether its message has recipients, whether sending and archiving
    // is offered, and where its send items' commands go.
    struct ComposerMenuState {
        bool has_recipients = false;
        bool send_and_archive_offered = false;
        std::function<void(cvt_action_type)> run;
    };

    // The whole bar and the window's actions ("win.run-action", the send items' "win.composer-send",
    // "win.composer-send-archive", "win.composer-attach" and "win.composer-save", "win.undo", "win.redo"), to be
    // set on the application and inserted in the window.
    Glib::RefPtr<Gio::Menu> main_menu;
    Glib::RefPtr<Gio::Menu> messages_menu;
    Glib::RefPtr<Gio::SimpleActionGroup> actions;
    // The folder submenus of Label... and Move To... ("fm." actions, inserted beside "win.").
    CVTFolderMenus folder_menus;
    // Every key the menus show beside an item, for the window's controllers: it runs the item's action. It
    // hears keys after the focused widget, so a text field keeps its own Control-Z and Control-BackSpace.
    Glib::RefPtr<Gtk::ShortcutController> shortcuts;
    // Asks the user whether the log files may go to support, answering true only when they said so; a modal
    // alert over the active window unless replaced (tests).
    std::function<void(std::function<void(bool)>)> ask_send_logs;

    // Makes the Messages menu again from the selection.
    void rebuild_messages_menu();
    // Names the undo and redo entries after what they would do.
    void rebuild_edit_menu();
    // "Send Logs" is enabled while a composer can take the log files.
    void update_send_logs();
    // Enables the send items for the key composer, or disables them all without one: attaching and saving
    // always, sending only with recipients, sending and archiving only with recipients and when offered.
    void validate_composer_items(std::optional<ComposerMenuState> composer);
    static bool composer_item_enabled(cvt_action_type type, const ComposerMenuState& composer);

    void account_manager_did_change(const std::shared_ptr<CVTAccount>&, const std::shared_ptr<CVTFolder>&,
                                    const std::vector<std::shared_ptr<CVTThread>>&, account_manager_event,
                                    bool) override;
    void undo_registered(const std::shared_ptr<CVTActionShadow>& shadow) override;

private:
    CVTAppMenu(std::shared_ptr<UndoManager> undo_manager, RunAction run_action, CVTFolderMenus::RunInfo run_info);
    void install();
    void mac_thread_menu_action(const Glib::VariantBase& parameter);
    void install_shortcuts();

    std::shared_ptr<UndoManager> undo_manager_;
    int undo_observer_ = 0;
    // Commits that change a selected thread (a star, a read mark, a label) make the Messages menu again.
    std::vector<std::pair<std::shared_ptr<os::ObjectMonitorBase>, int>> selection_monitors_;
    bool messages_rebuild_pending_ = false;
    sigc::connection messages_rebuild_;
    // Makes the Messages menu again a moment after the last change, once the reader has shown the selection.
    void rebuild_messages_menu_later();
    void watch_selection();
    void stop_watching_selection();
    void selected_thread_changed();
    RunAction run_action_;
    Glib::RefPtr<Gio::Menu> edit_menu_;
    Glib::RefPtr<Gio::SimpleAction> undo_, redo_, send_logs_;
    std::map<cvt_action_type, Glib::RefPtr<Gio::SimpleAction>> composer_actions_;
    std::function<void(cvt_action_type)> composer_run_;
};

}  // namespace vantor
