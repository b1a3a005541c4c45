/*
 * Ties the message list's context menu to the threads it was opened for. thread_context_menu
 * stores the threads and builds the items, and the "run-action" handler later runs the chosen
 * command on those stored threads. The folder submenus go through folder_menus and its own action
 * group, so install must put both groups on the widget before the items can work.
 */
#include "CVTThreadContextMenu.h"

#include "Actions/Utility/CVTActionUtility.h"
#include "CVTThreadActionMenu.h"
#include "Platform/Foundation/Log.h"

namespace vantor {

CVTThreadContextMenu::CVTThreadContextMenu(ActionCommand run_action, CVTFolderMenus::RunInfo run_info)
    : folder_menus(std::move(run_info), "ctxfm"), run_action_(run_action ? std::move(run_action) : action_manager_command()) {
    // The item's string target arrives as the parameter. A raw value that matches no action type
    // is logged and dropped, and run_action_ is not called.
    actions->add_action_with_parameter("run-action", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& parameter) {
        auto raw = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get();
        auto type = action_type_from_raw(std::string(raw));
        if (!type) {
            log_warn("context menu action unknown " + std::string(raw));
            return;
        }
        run_action_(*type, threads_);
    });
}

// The widget may keep the group a little longer: its action must not reach this menu then.
CVTThreadContextMenu::~CVTThreadContextMenu() { actions->remove_action("run-action"); }

void CVTThreadContextMenu::install(Gtk::Widget& widget) {
    // The group name must stay "ctx", since the items are built with "ctx.run-action".
    widget.insert_action_group("ctx", actions);
    widget.insert_action_group(folder_menus.prefix, folder_menus.actions);
}

Glib::RefPtr<Gio::MenuModel> CVTThreadContextMenu::thread_context_menu(const std::vector<std::shared_ptr<CVTThread>>& threads) {
    // Returns before threads_ is replaced, so an empty request leaves the previous menu's threads
    // in place.
    if (threads.empty()) return {};
    threads_ = threads;
    return thread_action_menu(CVTActionUtility::thread_list_menu_infos(threads), threads,
                              [](const CVTActionUIInfo&) { return std::string("ctx.run-action"); }, folder_menus, "context");
}

}  // namespace vantor
