#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CVTQueryServiceConnGmailOperation.h"
#include "Platform/Google/Resources/GmailPages.h"

namespace vantor {

using GmailIdList = std::vector<std::string>;

// Label changes of threads, or of messages in message mode (read, star, archive, spam and move travel as
// label changes): one batch of users.threads.modify / users.messages.modify, one call per id in id order.
// A thread named in undrafted_messages holds a draft, which Gmail refuses to label: its calls are
// users.messages.modify of the messages listed there instead.
class CVTThreadMessageModifyGmailOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<GmailIdList> thread_id;
    std::optional<GmailIdList> message_id;
    std::map<std::string, GmailIdList> undrafted_messages;
    std::optional<GmailIdList> folder_add_id;
    std::optional<GmailIdList> folder_remove_id;
    bool message_mode = false;

    GoogleQuery build_query() override;
};

// Threads (or messages) to the trash: one batch of users.threads.trash / users.messages.trash.
class CVTThreadTrashGmailOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<GmailIdList> thread_id;
    std::optional<GmailIdList> message_id;
    bool message_mode = false;

    GoogleQuery build_query() override;
};

// Threads (or messages) deleted for good: one batch of users.threads.delete / users.messages.delete. When the
// only failures carry the ignored code, it finishes with an empty batch result.
class CVTThreadDeleteGmailOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<GmailIdList> thread_id;
    std::optional<GmailIdList> message_id;
    bool message_mode = false;

    GoogleQuery build_query() override;
    void finish_with_response(std::optional<BatchResult> response, std::optional<CVTError> error) override;
};

// Whether Gmail still has the threads (or messages): one batch of users.threads.get / users.messages.get in the
// minimal format, each call named by its id, so that a 404 among the failures names one that is gone.
class CVTThreadPresenceGmailOperation : public CVTQueryServiceConnGmailOperation<BatchResult> {
public:
    std::optional<GmailIdList> thread_id;
    std::optional<GmailIdList> message_id;
    bool message_mode = false;

    GoogleQuery build_query() override;
};

// A bulk call over a list of ids. Gmail takes at most max_ids in one call: a longer list goes as one batch
// of such calls, in id order, and the operation still finishes like the single call (an empty response, or
// the first failure as its error).
class CVTMessageBulkGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::NoContent> {
public:
    static constexpr std::size_t max_ids = 1000;

protected:
    void take_reply(QueryReply reply, std::optional<CVTError> error) override;
    static GoogleQuery split(const GmailIdList& ids, const std::function<GoogleRequest(const GmailIdList&)>& make);
};

// users.messages.batchModify over all the ids.
class CVTMessageBatchModifyGmailOperation : public CVTMessageBulkGmailOperation {
public:
    std::optional<GmailIdList> message_id;
    std::optional<GmailIdList> folder_add_id;
    std::optional<GmailIdList> folder_remove_id;

    GoogleQuery build_query() override;
};

// users.messages.batchDelete over all the ids.
class CVTMessageBatchDeleteGmailOperation : public CVTMessageBulkGmailOperation {
public:
    std::optional<GmailIdList> message_id;

    GoogleQuery build_query() override;
};

}  // namespace vantor
