#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Core/Utilities/CVTTSDictionary.h"
#include "Platform/ObjectStore/Value.h"

namespace vantor {

class CVTRefreshSingleFolderShadowOperation;

// What a folder's refresh lists: the newest threads (a plain refresh, or one for mail that just arrived),
// older threads (load more), or everything again after clearing the folder (resync).
enum class folder_refresh_manner { newest, older, again };

// One folder's refreshes: the one running, the requests that ride on it, and the requests waiting for it to
// finish, in groups of one manner each, in the order they were asked for. The first of a group runs for all
// of it; the others finish with its outcome.
struct RefreshingFolder {
    using Refresh = std::shared_ptr<CVTRefreshSingleFolderShadowOperation>;
    struct Group {
        folder_refresh_manner manner;
        std::vector<Refresh> refreshes;
    };

    os::Date started;
    const CVTRefreshSingleFolderShadowOperation* running = nullptr;
    folder_refresh_manner running_manner = folder_refresh_manner::newest;
    std::vector<Refresh> riding;
    std::deque<Group> waiting;
};

// The folders being refreshed, keyed by path and account address.
using CVTRefreshingFolders = CVTTSDictionary<std::string, RefreshingFolder>;
CVTRefreshingFolders& refreshing_folders();

}  // namespace vantor
