#pragma once
#include <any>
#include <optional>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Sync/Folders/GmailLabel.h"

namespace vantor {

// users.getProfile read as the mailbox's counters: the profile names its totals as a label does, so All Mail,
// which Gmail gives no label counters, takes them from here. Finishes with the counters, never with JSON.
class CVTGetProfileCountersGmailOperation
    : public TypedResult<GmailLabel, CVTQueryServiceConnGmailOperationBase> {
public:
    GoogleQuery build_query() override;
    void finish_with_response(std::optional<std::any> response, std::optional<CVTError> error) override;
};

}  // namespace vantor
