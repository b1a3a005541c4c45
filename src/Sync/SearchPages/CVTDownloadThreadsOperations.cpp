/*
 * Fetches listed threads whole and stores their messages. The download operation cuts the threads
 * into chunks and runs one bunch for each; a bunch chains four steps, each fed with the result of
 * the one before: batch fetch, gathering, filtering, parsing. The records of the parse steps
 * travel back up as the download's result. Deleting a thread's messages is a separate data
 * operation that works inside a store transaction.
 */
#include "CVTDownloadThreadsOperations.h"

#include "Accounts/Google/CVTGmailUtility.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Operations/CVTComposite.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Sync/Messages/CVTFilterMessagesDataOperation.h"
#include "Sync/Messages/CVTMessageDownloadOperations.h"
#include "Sync/Messages/CVTParseMessagesOperation.h"
#include "Sync/Support/Chunks.h"
#include "Sync/Support/SuccessesOfType.h"

namespace vantor {

void CVTDownloadThreadsOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    // The listing is read only when gmail_threads is unset: a list that is set but empty still
    // wins and gives an empty result.
    if (!gmail_threads && listing) gmail_threads = listing->threads;
    if (!gmail_threads || gmail_threads->empty()) return finish_result(CVTMessageList{});

    std::vector<MessageListStep> bunches;
    // With the default chunk_size of 10, 25 threads give bunches of 10, 10 and 5.
    for (auto& chunk : chunks_of(*gmail_threads, chunk_size)) {
        auto bunch = make_op<CVTDownloadThreadsBunchOperation>();
        bunch->search_info = search_info;
        bunch->gmail_threads = std::move(chunk);
        bunch->account_shadow = account_shadow;
        bunches.push_back(bunch);
    }
    run_steps(*this, ChildrenRules::one_level(), joined_results{}, bunches);
}

void CVTDownloadThreadsBunchOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    if (!gmail_threads) throw CVTError(data_error::missing_thread);
    auto fetch = make_op<CVTGetThreadsGmailOperation>();
    fetch->account_shadow = account_shadow;
    fetch->thread_ids.emplace();
    // Only the ids are taken from the listed threads; the messages come from the fetch.
    for (const auto& thread : *gmail_threads) fetch->thread_ids->push_back(thread.id.text);
    auto gather = make_op<CVTGatherThreadsBunchOperation>();
    gather->search_info = search_info;
    auto filter = make_op<CVTFilterMessagesDataOperation>();
    filter->account_shadow = account_shadow;
    filter->search_info = search_info;
    auto parse = make_op<CVTParseMessagesOperation>();
    parse->account_shadow = account_shadow;
    parse->search_info = search_info;
    // Each feed names the field that receives the earlier step's result, so the order of these
    // steps must match the order given to run_steps.
    feed(fetch, gather, &CVTGatherThreadsBunchOperation::batch);
    feed(gather, filter, &CVTFilterMessagesDataOperation::gmail_messages);
    feed(filter, parse, &CVTParseMessagesOperation::input);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, fetch, gather, filter, parse);
}

GoogleQuery CVTGetThreadsGmailOperation::build_query() {
    if (!thread_ids) throw CVTError(data_error::missing_thread);
    BatchQuery batch;
    for (const auto& id : *thread_ids) batch.calls.push_back(gmail::threads_get(id, format));
    // A batch without calls is an error here; the download operation avoids it by finishing early
    // when it has no threads.
    if (batch.calls.empty()) throw CVTError(gmail_error::no_query);
    return batch;
}

void CVTGatherThreadsBunchOperation::execute() {
    if (!batch) throw CVTError(gmail_error::missing_batch_result);
    // A failed thread must not cost the others their messages, so batch errors end in a warning
    // and the successes go on.
    if (!CVTGmailUtility::collect_batch_errors({*batch}, 0, true).empty()) {
        log_warn("CVTGatherThreadsBunchOperation batch error");
    }
    GmailMessages messages;
    for (auto& thread : successes_of_type<gmail::Thread>({*batch})) {
        messages.insert(messages.end(), thread.messages.begin(), thread.messages.end());
    }
    finish_result(std::move(messages));
}

bool CVTDeleteThreadDataOperation::run(os::Transaction& transaction) {
    // An unset thread and one whose record the transaction cannot give both end as missing_thread,
    // before any message is touched.
    auto record = thread ? transaction.edit<CVTThread>(thread->object_id()) : nullptr;
    if (!record) throw CVTError(data_error::missing_thread);
    for (const auto& message : CVTThreadUtility::thread_messages(*record)) {
        CVTMessageUtility::delete_message(message, false, transaction);
    }
    return true;
}

}  // namespace vantor
