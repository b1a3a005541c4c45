#pragma once
#include <memory>
#include <optional>

#include "Accounts/Google/CVTModifyGmailOperations.h"
#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The delete call as the action needs it. A call the batch reply left out, or whose answer was lost, is not
// known to have run: it stays a failure, and it is never sent again blindly (the request layer would repeat
// a lost delete). With `looked`, the ids Gmail answered 404 for are gone already and are not sent.
class CVTActionDeleteGmailOperation : public CVTThreadDeleteGmailOperation {
public:
    std::optional<BatchResult> looked;

    GoogleQuery build_query() override;
    void finish_with_response(std::optional<BatchResult> response, std::optional<CVTError> error) override;
};

// The Gmail step of a delete: the delete call, preceded, when the action may have reached Gmail before (a
// run whose answer never came), by a look at which of its items Gmail still has. When none is left the step
// ends with an empty batch result and sends no delete.
class CVTActionDeleteGmailStep : public CVTOperation<BatchResult> {
public:
    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::optional<GmailIdList> thread_id;
    std::optional<GmailIdList> message_id;
    bool message_mode = false;
    bool look_first = false;

    void execute() override;
};

// Whether a failed Gmail call may still have been carried out without a word from Gmail: a transport failure
// or a call the batch reply left out.
bool outcome_unknown(const CVTError& error);

}  // namespace vantor
