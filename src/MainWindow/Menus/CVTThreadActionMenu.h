#pragma once
#include <giomm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Actions/Utility/CVTActionUtility.h"
#include "CVTFolderMenus.h"

namespace vantor {

// The menu of thread commands for the given entries: each item names its detailed action (`action_for`) with
// the action type's raw value as target, except Label... and Move To..., which open the label and folder
// menus of the threads, made by `folder_menus` under `key` ("<key>-label", "<key>-move").
Glib::RefPtr<Gio::Menu> thread_action_menu(const UIInfos& infos, const std::vector<std::shared_ptr<CVTThread>>& threads,
                                           const std::function<std::string(const CVTActionUIInfo&)>& action_for,
                                           CVTFolderMenus& folder_menus, const std::string& key);

}  // namespace vantor
