#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

using CVTAccountShadows = std::vector<std::shared_ptr<CVTAccountShadow>>;

// Snapshots of the enabled real accounts, in display order.
class CVTUnrollEnabledAccountMultipleFoldersDataOperation : public CVTDataOperation<CVTAccountShadows> {
public:
    CVTAccountShadows run(os::Transaction& transaction) override;
};

// Synchronises the labels of each account fed in, one account after another; an account that fails does not
// stop the ones after it. Finishes with the list of the accounts' results and, when an account failed, the
// first account's error beside it.
class CVTListMultipleFoldersConnOperation : public CVTOperation<std::vector<bool>> {
public:
    bool calculate_counters = true;
    std::optional<CVTAccountShadows> accounts;

    void execute() override;
};

// Synchronises the labels of every enabled account.
class CVTListMultipleFoldersOperation : public CVTOperation<std::vector<bool>> {
public:
    bool calculate_counters = true;

    void execute() override;
};

}  // namespace vantor
