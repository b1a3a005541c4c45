#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

// Asks Gmail again for the counters of the folders an action changed and of the folder the user acted from
// (the selection when the command was given, kept on the record: the live selection belongs to the main
// thread), on the cycle manager's folder-information queue, without waiting. After a read or unread change
// nothing is asked.
class CVTActionRefreshFolderLaunchDataOperation : public CVTDataOperation<bool> {
public:
    CVTActionRefreshFolderLaunchDataOperation() { make_independent(*this); }

    std::shared_ptr<CVTAccountShadow> account_shadow;
    // The action whose current folder is refreshed too.
    std::shared_ptr<CVTActionShadow> action_shadow;
    std::vector<std::string> folder_id;
    bool refresh_only_info = true;

    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
