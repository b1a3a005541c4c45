/*
 * Turns an account's folders into a Gio menu of checkable items, and a picked item into a folder
 * change on the threads. make_menu takes its list from listed_folders, keeps it with the threads
 * in shown_ under the menu's key, and binds an action to each position in that list. An activated
 * action looks up its key and position again and hands the folder to choose, which either goes to
 * that folder or builds a run info with the folders to add and remove. Action names, shown lists
 * and icons are kept between menus.
 */
#include "CVTFolderMenus.h"

#include <algorithm>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Actions/Manager/CVTActionManager.h"
#include "MainWindow/Sidebar/SidebarImages.h"
#include "Platform/Foundation/Log.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

namespace {

// Two pointers count as one folder when their object ids match, even if they are different
// objects. A null matches nothing, not even another null.
bool same_record(const std::shared_ptr<CVTFolder>& a, const std::shared_ptr<CVTFolder>& b) {
    return a && b && a->object_id() == b->object_id();
}

bool contains(const std::vector<std::shared_ptr<CVTFolder>>& folders, const std::shared_ptr<CVTFolder>& folder) {
    return std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return same_record(f, folder); });
}

std::vector<std::shared_ptr<CVTFolder>> folders_of(const std::vector<std::shared_ptr<CVTThread>>& threads) {
    auto folders = CVTThreadUtility::folders_of_threads(threads);
    return {folders.begin(), folders.end()};
}

}  // namespace

// An empty run_info falls back to the shared action manager, so choose can call run_info_ without
// testing it.
CVTFolderMenus::CVTFolderMenus(RunInfo run_info, std::string prefix) : prefix(std::move(prefix)), run_info_(std::move(run_info)) {
    if (!run_info_) run_info_ = [](std::shared_ptr<CVTRunActionInfo> info) { CVTActionManager::shared().run_action_info(info); };
}

// Widgets may keep the group a little longer: its actions must not reach these menus then.
CVTFolderMenus::~CVTFolderMenus() {
    for (const auto& [key, names] : action_names_) {
        for (const auto& name : names) actions->remove_action(name);
    }
}

std::vector<std::pair<std::shared_ptr<CVTFolder>, bool>> CVTFolderMenus::listed_folders(const CVTMenuFolderInfo& info) {
    std::vector<std::pair<std::shared_ptr<CVTFolder>, bool>> out;
    if (info.threads.empty() || !info.threads.front()) return out;
    auto account = info.threads.front()->account();
    if (!account) return out;
    // The first thread's account only: its threads decide the check marks.
    std::vector<std::shared_ptr<CVTThread>> own;
    for (const auto& thread : info.threads) {
        auto owner = thread ? thread->account() : nullptr;
        if (owner && owner->object_id() == account->object_id()) own.push_back(thread);
    }
    auto current = folders_of(own);
    auto folders = account->folders();
    // Sorts a local copy, so the account's own order stays as it is. The type value decides first
    // and the path breaks ties; a folder without a path sorts as if its path were empty.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        if (a->folderType() != b->folderType()) return a->folderType() < b->folderType();
        return a->path().value_or("") < b->path().value_or("");
    });
    for (const auto& folder : folders) {
        if (info.folder_menu_typex == folder_menu_type::only_labels &&
            folder->folderType() != static_cast<std::int16_t>(folder_type::generic)) {
            continue;
        }
        out.emplace_back(folder, contains(current, folder));
    }
    return out;
}

Glib::RefPtr<Gio::Menu> CVTFolderMenus::make_menu(const CVTMenuFolderInfo& info, const std::string& key) {
    auto& shown = shown_[key];
    // The key's entry is refilled before the items are made, so an action kept from an earlier
    // menu resolves to the new threads and folders.
    shown.info = info;
    shown.folders.clear();
    auto& names = action_names_[key];
    auto menu = Gio::Menu::create();
    std::size_t index = 0;
    for (const auto& [folder, checked] : listed_folders(info)) {
        shown.folders.push_back(folder);
        // The name holds the position, not the folder: key "popup" gives popup-0, popup-1 and so
        // on. That lets one action serve a different folder in the next menu.
        std::string name = key + "-" + std::to_string(index);
        // The key's actions stay from menu to menu, only their check marks change: a menu bar showing these
        // items is not made again when another selection lists the same folders.
        if (index < names.size()) {
            auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions->lookup_action(name));
            if (action) action->set_state(Glib::Variant<bool>::create(checked));
        } else {
            auto action = Gio::SimpleAction::create_bool(name, checked);
            // Captures the key and index by value and reads shown_ only on activation; the index
            // check covers a list that has become shorter. Because a handler is connected, GIO
            // does not flip the boolean state by itself: the check mark changes when make_menu
            // sets it.
            action->signal_activate().connect([this, key, index](const Glib::VariantBase&) {
                auto& chosen = shown_[key];
                if (index < chosen.folders.size()) choose(chosen.info, chosen.folders[index]);
            });
            actions->add_action(action);
            names.push_back(name);
        }
        ++index;
        auto item = Gio::MenuItem::create(CVTFolderUtility::folder_name(folder.get()), prefix + "." + name);
        if (auto icon = icon_of(*folder)) item->set_icon(icon);
        menu->append_item(item);
    }
    // Drops the actions beyond the new list. With five names from the last menu and three folders
    // now, index ends at 3, so the names ending in -4 and -3 go and 0 to 2 stay.
    while (names.size() > index) {
        actions->remove_action(names.back());
        names.pop_back();
    }
    return menu;
}

Glib::RefPtr<Gio::Icon> CVTFolderMenus::icon_of(CVTFolder& folder) {
    // The folder's icon in its label's colour (light grey without one), 12 points; made once per folder and colour.
    auto color = CVTFolderUtility::folder_color(&folder);
    auto tint = layers::Color::rgb(color.red, color.green, color.blue, color.alpha);
    // The colour is part of the key, so a folder whose colour changes gets a newly drawn icon
    // instead of the cached one.
    std::string cache_key = folder.object_id().text() + "|" + std::to_string(folder.folderType()) + "|" + folder.path().value_or("") + "|" +
                            std::to_string(tint.red) + "," + std::to_string(tint.green) + "," +
                            std::to_string(tint.blue) + "," + std::to_string(tint.alpha);
    if (auto found = icons_.find(cache_key); found != icons_.end()) return found->second;
    Glib::RefPtr<Gio::Icon> made;
    auto icon = tinted_folder_icon(folder, tint, 12);
    if (auto png = icon ? png_bytes(*icon) : std::string(); !png.empty()) {
        auto bytes = Glib::Bytes::create(png.data(), png.size());
        // g_bytes_icon_new returns a new reference and Glib::wrap takes it over, so no extra one
        // is taken here.
        made = Glib::wrap(G_ICON(g_bytes_icon_new(bytes->gobj())));
    }
    // A failed drawing is stored too, as an empty pointer: it is not tried again for this key, and
    // the item goes without an icon.
    icons_[cache_key] = made;
    return made;
}

void CVTFolderMenus::choose(const CVTMenuFolderInfo& info, const std::shared_ptr<CVTFolder>& folder) {
    if (!folder) return;
    if (info.action == cvt_action_type::go_to_folder) {
        CVTActionArguments arguments;
        arguments.folder_jolly = folder;
        CVTActionManager::shared().run_action(cvt_action_type::go_to_folder, std::move(arguments));
        return;
    }
    auto account = folder->account();
    auto current = CVTAccountManager::shared()->my_selected_folder;
    if (!account || !current) return;
    // From "All Accounts" the change applies in the chosen folder's own account, never across accounts.
    auto current_account = current->account();
    if (current_account && current_account->accountType() == static_cast<std::int16_t>(account_type::all)) {
        // Swaps the selected folder for the one of the same type in the chosen folder's account:
        // from the combined inbox, a move takes threads out of that account's inbox. Without such
        // a folder nothing is run.
        current = CVTAccountUtility::folder_of_type(*account, current->folderType());
        if (!current) return;
    }
    auto run = std::make_shared<CVTRunActionInfo>(current);
    run->action_type = info.action;
    run->threads = info.threads;
    auto present = folders_of(info.threads);
    std::string tag = info.action == cvt_action_type::move_to ? "mac_thread_move_to_action " : "mac_thread_label_action ";
    if (info.action == cvt_action_type::move_to) {
        run->folders_add = std::vector{folder};
        // The source folder is removed only if the threads are in it. Moving from Inbox to Work
        // adds Work and removes Inbox; threads not found in the selected folder only gain Work.
        if (contains(present, current)) run->folders_remove = std::vector{current};
    } else if (contains(present, folder)) {
        // For actions other than a move the choice is a toggle: a folder already among the
        // threads' folders is taken off here, one that is not is added below.
        run->folders_remove = std::vector{folder};
    } else {
        run->folders_add = std::vector{folder};
    }
    // The block holds its own copy of tag, as it may run after choose has returned.
    run->block = [tag](std::optional<CVTError> error) {
        if (error) log_error(tag + error->text());
    };
    run_info_(run);
}

}  // namespace vantor
