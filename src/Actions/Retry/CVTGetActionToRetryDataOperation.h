#pragma once
#include <memory>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

// One retry round's pick: failed top-level actions with rounds left (newest change first, at most `limit`)
// that still hold an action able to run again. Each picked action, and every action of it that runs again,
// counts one more round and becomes retrying; an action of it that has spent its rounds is given up on the
// way. The result is the snapshots of the picked actions.
class CVTGetActionToRetryDataOperation : public CVTDataOperation<std::vector<std::shared_ptr<CVTActionShadow>>> {
public:
    int limit = 200;
    std::vector<std::shared_ptr<CVTActionShadow>> run(os::Transaction& transaction) override;
};

}  // namespace vantor
