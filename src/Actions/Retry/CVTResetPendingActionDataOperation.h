#pragma once
#include <memory>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace vantor {

// Once per launch, before the retry timer exists, in one transaction: actions an earlier run left created,
// running or retrying become failed (at most `limit`, oldest first) and are left to the retry round when they
// may run again, or given up (their rows shown again) when not; drafts left in editing are released and
// deleted local drafts no action waits for are purged. The result is the drafts never uploaded, to be
// uploaded again by the caller.
class CVTResetPendingActionDataOperation : public CVTDataOperation<std::vector<std::shared_ptr<CVTLocalMessageInfo>>> {
public:
    int limit = 100;
    std::vector<std::shared_ptr<CVTLocalMessageInfo>> run(os::Transaction& transaction) override;
};

}  // namespace vantor
