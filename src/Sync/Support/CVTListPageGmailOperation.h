#pragma once
#include <optional>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Sync/Support/CVTListRollerOperation.h"

namespace vantor {

// A Gmail list request of one page (threads, messages, history): its reply is the typed page, which a roller
// walking the list reads its next token and size from.
template <ListedPage Listed>
class CVTListPageGmailOperation : public CVTQueryServiceConnGmailOperation<Listed>, public ListsPage<Listed> {
public:
    std::optional<Listed> listed_page() const override { return this->typed_result(); }
};

}  // namespace vantor
