/*
 * Turns changes to Gmail threads and messages into queries. The thread operations pick their id
 * list with target_ids and make one call per id with batch_of; the bulk operations send whole id
 * lists through split. Missing ids or labels throw while the query is built, before anything is
 * sent. Two operations also reshape the reply: the delete forgives one failure code, and the bulk
 * base turns a batch reply back into a single outcome.
 */
#include "CVTModifyGmailOperations.h"

#include <algorithm>

#include "CVTGmailUtility.h"
#include "Platform/Google/GmailRequests.h"

namespace vantor {

namespace {
// An absent list and an empty one count the same, so a label change needs at least one label to
// add or remove.
std::size_t count(const std::optional<GmailIdList>& ids) { return ids ? ids->size() : 0; }

// The ids the operation works on: messages in message mode, threads otherwise.
const GmailIdList& target_ids(bool message_mode, const std::optional<GmailIdList>& thread_id,
                              const std::optional<GmailIdList>& message_id) {
    if (message_mode) {
        if (!message_id) throw CVTError(action_error::missing_messageid);
        // A reference into the operation's own field, not a copy: it holds only as long as that
        // field is unchanged.
        return *message_id;
    }
    if (!thread_id) throw CVTError(action_error::missing_threadid);
    return *thread_id;
}

// Calls keep the order of the ids, so calls[i] belongs to ids[i]; the label change and the
// presence check rely on that. An empty list throws no_query, unlike an absent one, which
// target_ids has already refused.
GoogleQuery batch_of(const GmailIdList& ids, const std::function<GoogleRequest(const std::string&)>& make) {
    if (ids.empty()) throw CVTError(gmail_error::no_query);
    BatchQuery batch;
    for (const auto& id : ids) batch.calls.push_back(make(id));
    return batch;
}
}  // namespace

GoogleQuery CVTThreadMessageModifyGmailOperation::build_query() {
    if (count(folder_add_id) + count(folder_remove_id) == 0) throw CVTError(action_error::missing_folderid);
    const auto& ids = target_ids(message_mode, thread_id, message_id);
    auto batch = std::get<BatchQuery>(batch_of(ids, [this](const std::string& id) {
        return message_mode ? gmail::messages_modify(id, folder_add_id, folder_remove_id)
                            : gmail::threads_modify(id, folder_add_id, folder_remove_id);
    }));
    // undrafted_messages is keyed by thread id, so it has no meaning in message mode.
    if (message_mode || undrafted_messages.empty()) return batch;
    BatchQuery split;
    // Rebuilds the batch in place order. For threads a, b, c with b listed as holding messages m1
    // and m2, the calls become a, m1, m2, c; the thread call made for b is left behind. From here
    // on a call's position no longer matches its thread's.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto found = undrafted_messages.find(ids[i]);
        if (found == undrafted_messages.end()) {
            split.calls.push_back(std::move(batch.calls[i]));
            continue;
        }
        for (const auto& message : found->second) {
            split.calls.push_back(gmail::messages_modify(message, folder_add_id, folder_remove_id));
        }
    }
    return split;
}

GoogleQuery CVTThreadTrashGmailOperation::build_query() {
    const auto& ids = target_ids(message_mode, thread_id, message_id);
    return batch_of(ids, [this](const std::string& id) {
        return message_mode ? gmail::messages_trash(id) : gmail::threads_trash(id);
    });
}

GoogleQuery CVTThreadDeleteGmailOperation::build_query() {
    const auto& ids = target_ids(message_mode, thread_id, message_id);
    return batch_of(ids, [this](const std::string& id) {
        return message_mode ? gmail::messages_delete(id) : gmail::threads_delete(id);
    });
}

// Forgives only when nothing but the ignored code is left; the result is then an empty batch,
// without the successes. With one other failure, the base gets the full response, ignored failures
// included.
void CVTThreadDeleteGmailOperation::finish_with_response(std::optional<BatchResult> response,
                                                         std::optional<CVTError> error) {
    if (!error && response) {
        auto remaining = CVTGmailUtility::collect_batch_errors({*response}, batch_unexpected_response_code, false);
        if (remaining.empty()) return finish_result(BatchResult{});
    }
    CVTQueryServiceConnGmailOperation::finish_with_response(std::move(response), std::move(error));
}

GoogleQuery CVTThreadPresenceGmailOperation::build_query() {
    const auto& ids = target_ids(message_mode, thread_id, message_id);
    auto batch = std::get<BatchQuery>(batch_of(ids, [this](const std::string& id) {
        return message_mode ? gmail::messages_get(id, "minimal") : gmail::threads_get(id, "minimal");
    }));
    // Names each call by its id, which works because both lists have the same order and length.
    batch.request_ids = ids;
    return batch;
}

// For 2500 ids the loop makes three calls, covering 0 to 999, 1000 to 1999 and 2000 to 2499; min
// stops the last one at the end of the list. Up to 1000 ids go as a single call, without a batch.
GoogleQuery CVTMessageBulkGmailOperation::split(const GmailIdList& ids,
                                                const std::function<GoogleRequest(const GmailIdList&)>& make) {
    if (ids.size() <= max_ids) return make(ids);
    BatchQuery batch;
    for (std::size_t start = 0; start < ids.size(); start += max_ids) {
        auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + max_ids));
        batch.calls.push_back(make(GmailIdList(ids.begin() + static_cast<std::ptrdiff_t>(start), end)));
    }
    return batch;
}

// Without this step a split call would finish differently from a single one. Parts are not undone:
// if one of three fails, the operation reports that error although the other two may have taken
// effect.
void CVTMessageBulkGmailOperation::take_reply(QueryReply reply, std::optional<CVTError> error) {
    // The parts of a split call answer with empty bodies, as the single call does.
    if (auto* batch = std::get_if<BatchResult>(&reply); batch && !error) {
        if (batch->failures.empty()) return finish_with_response(std::nullopt, std::nullopt);
        return finish_with_response(std::nullopt, batch->failures.begin()->second.error);
    }
    CVTQueryServiceConnGmailOperation::take_reply(std::move(reply), std::move(error));
}

// Both label lists go into each part unchanged; only the ids are divided.
GoogleQuery CVTMessageBatchModifyGmailOperation::build_query() {
    if (!message_id) throw CVTError(action_error::missing_messageid);
    if (count(folder_add_id) + count(folder_remove_id) == 0) throw CVTError(action_error::missing_folderid);
    return split(*message_id, [this](const GmailIdList& ids) {
        return gmail::messages_batch_modify(ids, folder_add_id, folder_remove_id);
    });
}

GoogleQuery CVTMessageBatchDeleteGmailOperation::build_query() {
    if (!message_id) throw CVTError(action_error::missing_messageid);
    return split(*message_id, [](const GmailIdList& ids) { return gmail::messages_batch_delete(ids); });
}

}  // namespace vantor
