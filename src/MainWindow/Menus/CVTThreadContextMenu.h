#pragma once
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "CVTFolderMenus.h"
#include "MainWindow/Interface/ActionCommand.h"

namespace vantor {

class CVTThread;

// The message list's context menu: the commands for the threads of the clicked rows, with the label and
// folder menus of those threads under Label... and Move To.... Its items call the actions "ctx.run-action"
// (the action type's raw value) and "ctxfm.*", which install() puts on the widget the menu pops up in. Main
// thread only.
class CVTThreadContextMenu {
public:
    explicit CVTThreadContextMenu(ActionCommand run_action = {}, CVTFolderMenus::RunInfo run_info = {});
    ~CVTThreadContextMenu();
    CVTThreadContextMenu(const CVTThreadContextMenu&) = delete;
    CVTThreadContextMenu& operator=(const CVTThreadContextMenu&) = delete;

    Glib::RefPtr<Gio::SimpleActionGroup> actions = Gio::SimpleActionGroup::create();
    CVTFolderMenus folder_menus;

    // Makes the actions reachable from menus shown inside `widget`.
    void install(Gtk::Widget& widget);
    // The menu for these threads; the items run on them, whatever the selection becomes meanwhile. No threads,
    // no menu.
    Glib::RefPtr<Gio::MenuModel> thread_context_menu(const std::vector<std::shared_ptr<CVTThread>>& threads);

private:
    ActionCommand run_action_;
    std::vector<std::shared_ptr<CVTThread>> threads_;
};

}  // namespace vantor
