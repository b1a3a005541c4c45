#pragma once
#include <memory>

#include "Drafts/Gmail/DraftGmailOperations.h"
#include "Sync/SearchPages/CVTDownloadThreadsOperations.h"

namespace vantor {

// The conversation of the message the send step sent, fetched whole and stored: every list the conversation
// shows in (Sent, All Mail, the labels of the answered messages, the unified lists) draws the message at once,
// whether or not a refresh of those folders is running or skipped. Runs whatever became of the steps before it;
// without a sent message it stores nothing.
inline std::shared_ptr<CVTDownloadThreadsOperation> sent_thread_step(
    const std::shared_ptr<CVTSendDraftGmailOperation>& send) {
    auto fetch = make_op<CVTDownloadThreadsOperation>();
    fetch->account_shadow = send->account_shadow;
    fetch->input_block = [sent = std::weak_ptr(send)](const CVTBaseOperation::Ptr& op) {
        auto step = sent.lock();
        auto message = step ? step->typed_result() : std::nullopt;
        if (!message || !message->thread_id) return;
        gmail::Thread thread;
        thread.id = *message->thread_id;
        static_cast<CVTDownloadThreadsOperation&>(*op).gmail_threads = GmailThreads{thread};
    };
    make_independent(*fetch);
    return fetch;
}

}  // namespace vantor
