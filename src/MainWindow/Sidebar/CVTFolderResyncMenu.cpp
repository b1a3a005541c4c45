/*
 * Offers a folder menu whose item resynchronises the folder the menu was last built for.
 * menu_for_folder() remembers that folder, and activating the item hands it to resync_folder().
 * The item finds its action through the "sidebar" prefix, so install() must have been called on a
 * widget that encloses the menu's place.
 */
#include "CVTFolderResyncMenu.h"

#include "Platform/Foundation/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "Platform/Foundation/Localization.h"

namespace vantor {

CVTFolderResyncMenu::CVTFolderResyncMenu() {
    actions->add_action("resync-folder", [this] {
        if (folder_) resync_folder(folder_);
    });
}

// The widget may keep the group a little longer: its action must not reach this menu then.
CVTFolderResyncMenu::~CVTFolderResyncMenu() { actions->remove_action("resync-folder"); }

void CVTFolderResyncMenu::install(Gtk::Widget& widget) { widget.insert_action_group("sidebar", actions); }

Glib::RefPtr<Gio::MenuModel> CVTFolderResyncMenu::menu_for_folder(const std::shared_ptr<CVTFolder>& folder) {
    if (!folder) return {};
    auto menu = Gio::Menu::create();
    auto account = folder->account();
    // The unified account gets an empty menu, not null; folder_ keeps its former value.
    if (account && account->accountType_case() == account_type::all) return menu;
    folder_ = folder;
    menu->append(_("Resync Folder"), "sidebar.resync-folder");
    return menu;
}

void CVTFolderResyncMenu::resync_folder(const std::shared_ptr<CVTFolder>& folder) {
    std::shared_ptr<CVTFolderShadow> shadow;
    // If the shadow cannot be made, the error is logged and no refresh starts.
    try {
        shadow = std::make_shared<CVTFolderShadow>(*folder);
    } catch (const std::exception& e) {
        return log_error(std::string("resync_folder ") + e.what());
    }
    CVTAppCycleManager::shared().run_refresh(CVTMultipleRefreshInfo::init(shadow, std::nullopt, nullptr, nullptr, false, true),
                                             [](std::optional<CVTError> error) {
                                                 if (error) log_error("resync_folder " + error->text());
                                             });
}

}  // namespace vantor
