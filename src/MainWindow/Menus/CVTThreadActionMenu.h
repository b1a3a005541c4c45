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

// Whether two items show the same: equal attributes and, link by link, equal menus.
bool same_menu_item(GMenuModel* a, int a_index, GMenuModel* b, int b_index);
bool same_menu(GMenuModel* a, GMenuModel* b);

// Makes `shown` show what `wanted` shows, replacing only the items that differ: a menu bar showing `shown`
// makes again only those items' widgets, and none when nothing changed.
void update_menu_in_place(Gio::Menu& shown, const Glib::RefPtr<Gio::MenuModel>& wanted);

}  // namespace vantor
