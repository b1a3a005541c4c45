#pragma once
#include <memory>

#include "Store/Shadows/CVTLocalMessageShadow.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"

namespace vantor {

// The refresh of the draft's account's folder of the type, run whatever became of the steps before it.
inline std::shared_ptr<CVTMultiRefreshFolderOperation> folder_refresh_step(folder_type type,
                                                                           const CVTLocalMessageShadow& draft) {
    auto refresh = make_op<CVTMultiRefreshFolderOperation>();
    refresh->multiple_refresh_info = CVTMultipleRefreshInfo::init(nullptr, type, draft.account, nullptr, false, false);
    make_independent(*refresh);
    return refresh;
}

}  // namespace vantor
