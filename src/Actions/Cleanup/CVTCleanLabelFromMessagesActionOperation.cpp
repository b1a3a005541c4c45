#include "CVTCleanLabelFromMessagesActionOperation.h"

#include "Store/Shadows/CVTActionShadow.h"
#include "Sync/Cleanup/CVTCleanLabelFromMessagesOperation.h"

namespace vantor {

void CVTCleanLabelFromMessagesActionOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    std::optional<os::ObjectID> folder;
    if (!shadow->folder_remove_shadow.empty() && shadow->folder_remove_shadow.front()) {
        folder = shadow->folder_remove_shadow.front()->folder;
    }
    // The clean-up's last step answers its passes, which are no action result: the action finishes with none.
    run_children(clean_label_steps(folder, delete_, max_passes, nullptr), chain_mode::op_none);
}

}  // namespace vantor
