#pragma once
#include <giomm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actions/Vocabulary/CVTRunActionInfo.h"

namespace vantor {

class CVTFolder;
class CVTThread;

enum class folder_menu_type { full, only_labels };

// One folder menu: go to, label or move, for the selected threads.
struct CVTMenuFolderInfo {
    folder_menu_type folder_menu_typex = folder_menu_type::full;
    std::vector<std::shared_ptr<CVTThread>> threads;
    cvt_action_type action = cvt_action_type::move_to;
};

// Builds the go-to, label and move menus from the first selected thread's account: every folder of it (or only
// its labels), system folders first, checked where the selection already is; choosing one runs the label
// change, the move or the go-to through the action manager. The items call stateful actions of `actions`
// (inserted under `prefix`, "fm" unless told); a key keeps its actions from menu to menu and they run on the
// threads of the key's latest menu. Main thread only.
class CVTFolderMenus {
public:
    using RunInfo = std::function<void(std::shared_ptr<CVTRunActionInfo>)>;
    explicit CVTFolderMenus(RunInfo run_info = {}, std::string prefix = "fm");
    ~CVTFolderMenus();
    CVTFolderMenus(const CVTFolderMenus&) = delete;
    CVTFolderMenus& operator=(const CVTFolderMenus&) = delete;

    Glib::RefPtr<Gio::SimpleActionGroup> actions = Gio::SimpleActionGroup::create();
    const std::string prefix;

    // `key` names the menu among those shown at once ("messages-label", "popup"...): its actions replace the
    // ones this key made before.
    Glib::RefPtr<Gio::Menu> make_menu(const CVTMenuFolderInfo& info, const std::string& key);
    // The folders listed for the threads (for tests): in order, with their check marks.
    static std::vector<std::pair<std::shared_ptr<CVTFolder>, bool>> listed_folders(const CVTMenuFolderInfo& info);

    void choose(const CVTMenuFolderInfo& info, const std::shared_ptr<CVTFolder>& folder);

private:
    Glib::RefPtr<Gio::Icon> icon_of(CVTFolder& folder);

    RunInfo run_info_;
    std::map<std::string, std::vector<std::string>> action_names_;
    // What each key's latest menu lists, for its actions.
    struct Shown {
        CVTMenuFolderInfo info;
        std::vector<std::shared_ptr<CVTFolder>> folders;
    };
    std::map<std::string, Shown> shown_;
    std::map<std::string, Glib::RefPtr<Gio::Icon>> icons_;
};

}  // namespace vantor
