#pragma once
#include <memory>

#include "Actions/Run/CVTActionGenericOperation.h"
#include "Sync/Cleanup/CleanLabelPasses.h"

namespace vantor {

// archive_all (delete_ false: the label is removed) and clean_all (delete_ true: the messages are deleted) on
// the first folder the action removes. The action fails when any pass fails, so it is never recorded as done
// with messages left behind.
class CVTCleanLabelFromMessagesActionOperation : public CVTActionGenericOperation {
public:
    bool delete_ = false;
    int max_passes = default_max_clean_passes;

    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

}  // namespace vantor
