#pragma once
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// Once per launch, before the retry timer exists: actions an earlier run left created, running or retrying
// become failed (at most `limit`, oldest first), and drafts left in editing are released. Repairing deleted
// and never-uploaded drafts waits for the draft subsystem: such drafts are only counted in the log.
class CVTResetPendingActionDataOperation : public CVTDataOperation<bool> {
public:
    int limit = 100;
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
