#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Platform/Google/BatchResult.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Sync/ThreadList/CVTListSyncThreadSelection.h"

namespace vantor {

// users.threads.get of each thread in one batch request.
class CVTListSyncThreadBatchOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<std::vector<std::string>> thread_ids;
    std::string format = "full";
    // What the step before fed in: a thread list, a selection or a listed page.
    std::optional<std::variant<std::vector<gmail::Thread>, CVTListSyncThreadSelection, gmail::ThreadPage>> listed;

    // The ids: given, else those of what was fed in.
    std::optional<std::vector<std::string>> resolve_thread_ids();
    bool should_execute() override;
    GoogleQuery build_query() override;
};

}  // namespace vantor
