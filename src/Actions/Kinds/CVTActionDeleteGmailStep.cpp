/*
 * Sends an action's delete to Gmail, after an optional look at which of its threads or messages
 * still exist there. The look's answer is fed into the delete step before that step builds its
 * query, so ids already gone drop out of the batch. The outer step answers with a batch result,
 * and a separate test tells callers which failures leave the outcome open.
 */
#include "CVTActionDeleteGmailStep.h"

#include <set>

#include "Core/Operations/CVTComposite.h"

namespace vantor {

namespace {
constexpr long gone_code = 404;

// The code and the HTTP check must both hold: an error of another domain that happens to carry 404
// does not make an id count as gone, so that id is still sent.
std::set<std::string> gone_ids(const BatchResult& looked) {
    std::set<std::string> gone;
    for (const auto& [id, failure] : looked.failures) {
        if (failure.code() == gone_code && failure.is_http()) gone.insert(id);
    }
    return gone;
}
}  // namespace

GoogleQuery CVTActionDeleteGmailOperation::build_query() {
    if (looked) {
        auto gone = gone_ids(*looked);
        auto& ids = message_mode ? message_id : thread_id;
        if (ids) std::erase_if(*ids, [&gone](const std::string& id) { return gone.contains(id); });
        // With ids {a, b} and a 404 for both, the list is now empty and the query is skipped; with
        // a 404 for a alone, only b is sent.
        if (ids && ids->empty()) throw CVTError(gmail_error::skip_execute_query);
    }
    auto query = CVTThreadDeleteGmailOperation::build_query();
    for (auto& call : std::get<BatchQuery>(query).calls) call.idempotent = false;
    return query;
}

// Names the query class directly, so any handling of the answer in CVTThreadDeleteGmailOperation
// is passed over and a call left out of the reply stays a failure.
void CVTActionDeleteGmailOperation::finish_with_response(std::optional<BatchResult> response,
                                                         std::optional<CVTError> error) {
    CVTQueryServiceConnGmailOperation::finish_with_response(std::move(response), std::move(error));
}

void CVTActionDeleteGmailStep::execute() {
    auto remove = make_op<CVTActionDeleteGmailOperation>();
    remove->account_shadow = account_shadow;
    remove->thread_id = thread_id;
    remove->message_id = message_id;
    remove->message_mode = message_mode;
    // Nothing left to delete is a delete done: the closing step then removes every item from the store.
    auto settled = [](std::optional<BatchResult> deleted) -> std::optional<BatchResult> {
        return deleted ? std::move(deleted) : BatchResult{};
    };
    if (!look_first) {
        return run_steps(*this, ChildrenRules::one_level(), settled, remove);
    }
    auto look = make_op<CVTThreadPresenceGmailOperation>();
    look->account_shadow = account_shadow;
    look->thread_id = thread_id;
    look->message_id = message_id;
    look->message_mode = message_mode;
    feed(look, remove, &CVTActionDeleteGmailOperation::looked);
    run_steps(*this, ChildrenRules::one_level(),
              [settled](std::optional<BatchResult>, std::optional<BatchResult> deleted) { return settled(std::move(deleted)); },
              look, remove);
}

bool outcome_unknown(const CVTError& error) {
    GoogleError failure(error);
    // Tested first, so a cancelled call answers false even if it would also count as a transport
    // failure.
    if (failure.is_cancelled()) return false;
    // A server error is Gmail's own answer, not an unknown outcome.
    return failure.is_transport() || (error.is_domain(batch_error_domain) && error.code() == batch_missing_part_code);
}

}  // namespace vantor
