#pragma once
#include "Accounts/Manager/CVTAccountManager.h"
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// Writes an edited name (as given) and picture. The picture must be PNG bytes (the preferences encode it);
// anything else leaves the picture as it was, without an error.
class CVTUpdateAccountDataOperation : public CVTDataOperation<bool> {
public:
    std::optional<CVTAccountDetailUpdate> bag;
    bool run(os::Transaction& transaction) override;

    static bool is_png(const std::vector<std::uint8_t>& bytes);
};

}  // namespace vantor
