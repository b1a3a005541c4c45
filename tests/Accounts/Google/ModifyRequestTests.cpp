// Label changes, trash and delete of threads and messages, and their bulk forms, against the test server.
#include <gtest/gtest.h>

#include <cstdio>

#include "Accounts/Google/CVTGmailUtility.h"
#include "Accounts/Google/CVTModifyGmailOperations.h"
#include "GoogleAccountFixture.h"

namespace vantor {
namespace {

using test::GooglePeer;
using Ids = std::vector<std::string>;

class ModifyRequestTest : public test::GoogleAccountFixture {
protected:
    // Fresh messages, each in a thread of its own: {message id, thread id}.
    std::vector<testpeer::AddedMessage> add_messages(int count) {
        std::vector<testpeer::AddedMessage> added;
        for (int i = 0; i < count; ++i) {
            // serial_ is raised before use and lives in the fixture, so a later call goes on
            // counting: three messages take 1, 2 and 3, and the next call starts at 4. The number
            // keeps the Message-IDs of one test apart.
            std::string n = std::to_string(++serial_);
            testpeer::NewMessage message;
            message.rfc822 = "From: carol@vantor.test\r\nTo: alice@vantor.test\r\nSubject: Item " + n +
                             "\r\nMessage-ID: <item-" + n + "-" + account_->zguid + "@vantor.test>\r\n\r\nx\r\n";
            // The message is put in through the server object and not by an operation, so the
            // exact request counts in the tests cover the operations alone.
            added.push_back(peer().server.add_message(GooglePeer::account, message));
        }
        return added;
    }
    std::vector<std::string> labels(const std::string& id) { return peer().server.message_labels(GooglePeer::account, id); }
    static bool has(const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    }
    // The inner calls of the batches the server saw, in order.
    std::vector<testpeer::LoggedRequest> inner_calls() {
        // The server logs a batch request and the calls inside it as separate entries, and
        // in_batch marks the inner ones. Without this filter a batch of three would count as four.
        std::vector<testpeer::LoggedRequest> calls;
        for (auto& request : peer().server.requests()) {
            if (request.in_batch) calls.push_back(request);
        }
        return calls;
    }

    int serial_ = 0;
};

TEST_F(ModifyRequestTest, MissingInputsAreReportedBeforeAnythingIsSent) {
    // An unset optional and an empty list are different inputs: {} leaves the field unset, while
    // Ids{} sets it to a list with nothing in it. Unset ids end in a missing_threadid or
    // missing_messageid error, an empty id list in no_query.
    auto modify = [this](std::optional<Ids> threads, std::optional<Ids> messages, std::optional<Ids> add,
                         std::optional<Ids> remove, bool message_mode) {
        auto op = make_op<CVTThreadMessageModifyGmailOperation>();
        op->account_shadow = account_;
        op->thread_id = threads;
        op->message_id = messages;
        op->folder_add_id = add;
        op->folder_remove_id = remove;
        op->message_mode = message_mode;
        return op;
    };
    auto trash = [this](std::optional<Ids> threads, std::optional<Ids> messages, bool message_mode) {
        auto op = make_op<CVTThreadTrashGmailOperation>();
        op->account_shadow = account_;
        op->thread_id = threads;
        op->message_id = messages;
        op->message_mode = message_mode;
        return op;
    };
    auto remove = [this](std::optional<Ids> threads, bool message_mode) {
        auto op = make_op<CVTThreadDeleteGmailOperation>();
        op->account_shadow = account_;
        op->thread_id = threads;
        op->message_mode = message_mode;
        return op;
    };
    auto bulk_modify = [this](std::optional<Ids> messages, std::optional<Ids> add) {
        auto op = make_op<CVTMessageBatchModifyGmailOperation>();
        op->account_shadow = account_;
        op->message_id = messages;
        op->folder_add_id = add;
        return op;
    };
    auto bulk_delete = make_op<CVTMessageBatchDeleteGmailOperation>();
    bulk_delete->account_shadow = account_;

    // The rows also fix the order of the checks. The thread and message modify looks at the labels
    // first, so with nothing set it reports missing_folderid; the bulk modify looks at the ids
    // first and reports missing_messageid. message_mode picks the id list that counts: in thread
    // mode, message ids alone still give missing_threadid.
    struct Case {
        const char* name;
        CVTBaseOperation::Ptr op;
        CVTError expected;
    } cases[] = {
        {"modify without labels or ids", modify({}, {}, {}, {}, false), action_error::missing_folderid},
        {"modify with empty label lists", modify(Ids{"t"}, {}, Ids{}, Ids{}, false), action_error::missing_folderid},
        {"modify threads given only messages", modify({}, Ids{"m"}, Ids{"STARRED"}, {}, false), action_error::missing_threadid},
        {"modify messages without ids", modify(Ids{"t"}, {}, {}, Ids{"UNREAD"}, true), action_error::missing_messageid},
        {"modify an empty list", modify(Ids{}, {}, Ids{"STARRED"}, {}, false), gmail_error::no_query},
        {"trash threads without ids", trash({}, Ids{"m"}, false), action_error::missing_threadid},
        {"trash messages without ids", trash(Ids{"t"}, {}, true), action_error::missing_messageid},
        {"trash an empty list", trash({}, Ids{}, true), gmail_error::no_query},
        {"delete threads without ids", remove({}, false), action_error::missing_threadid},
        {"delete an empty list", remove(Ids{}, false), gmail_error::no_query},
        {"bulk modify without anything", bulk_modify({}, {}), action_error::missing_messageid},
        {"bulk modify without labels", bulk_modify(Ids{"m"}, {}), action_error::missing_folderid},
        {"bulk delete without ids", bulk_delete, action_error::missing_messageid},
    };
    for (const auto& c : cases) {
        run({c.op});
        ASSERT_TRUE(c.op->error()) << c.name;
        EXPECT_EQ(*c.op->error(), c.expected) << c.name << ": " << c.op->error()->text();
    }
    // One check after the loop covers the whole table, since a request sent by an earlier case
    // would still be in the log.
    EXPECT_TRUE(peer().server.requests().empty());
}

TEST_F(ModifyRequestTest, ThreadLabelChangesGoAsOneBatchInIdOrder) {
    auto added = add_messages(3);
    auto op = make_op<CVTThreadMessageModifyGmailOperation>();
    op->account_shadow = account_;
    // Given as 2, 0, 1, so that an operation that fell back to the order of creation would fail
    // the path checks below. message_mode is left alone here, which makes the operation read
    // thread_id.
    op->thread_id = Ids{added[2].thread_id, added[0].thread_id, added[1].thread_id};
    op->folder_add_id = Ids{"STARRED"};
    op->folder_remove_id = Ids{"UNREAD", "INBOX"};
    run({op});
    // The text after << is evaluated only when the assertion fails, so error() is dereferenced
    // only when it holds an error.
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto result = op->typed_result();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->all_succeeded());
    EXPECT_EQ(result->successes.size(), 3u);
    for (const auto& message : added) {
        auto now = labels(message.id);
        EXPECT_TRUE(has(now, "STARRED"));
        EXPECT_FALSE(has(now, "UNREAD"));
        EXPECT_FALSE(has(now, "INBOX"));
    }
    auto calls = inner_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].path, "/gmail/v1/users/me/threads/" + added[2].thread_id + "/modify");
    EXPECT_EQ(calls[1].path, "/gmail/v1/users/me/threads/" + added[0].thread_id + "/modify");
    EXPECT_EQ(calls[2].path, "/gmail/v1/users/me/threads/" + added[1].thread_id + "/modify");
    // Three inner calls but one outer POST: the changes share a single HTTP request.
    EXPECT_EQ(peer().count("POST", "/batch/gmail/v1"), 1);
}

TEST_F(ModifyRequestTest, RemovingOnlySendsNoLabelsToAdd) {
    auto added = add_messages(1);
    auto op = make_op<CVTThreadMessageModifyGmailOperation>();
    op->account_shadow = account_;
    op->message_id = Ids{added[0].id};
    op->folder_remove_id = Ids{"UNREAD"};
    // Makes the operation read message_id and call the messages path instead of the threads path.
    op->message_mode = true;
    run({op});
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto calls = inner_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/gmail/v1/users/me/messages/" + added[0].id + "/modify");
    // Comparing parsed JSON ignores spacing but not extra keys, so a body that also carried an
    // empty addLabelIds list would fail here.
    EXPECT_EQ(nlohmann::json::parse(calls[0].body), nlohmann::json::parse(R"({"removeLabelIds":["UNREAD"]})"));
    EXPECT_FALSE(has(labels(added[0].id), "UNREAD"));
}

TEST_F(ModifyRequestTest, TrashMovesMessagesAndAFailedCallStaysInTheResult) {
    auto added = add_messages(2);
    auto op = make_op<CVTThreadTrashGmailOperation>();
    op->account_shadow = account_;
    // The unknown id stands between two real ones, so the checks on added[1] also show that the
    // calls after a failed one still take effect.
    op->message_id = Ids{added[0].id, "ffffffffffffff", added[1].id};
    op->message_mode = true;
    run({op});
    ASSERT_FALSE(op->error());  // single failures do not fail the request
    auto result = op->typed_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->successes.size(), 2u);
    ASSERT_EQ(result->failures.size(), 1u);
    // The code is that of the inner call, not of the batch request around it, which went through.
    // failures maps to the errors, hence second.
    EXPECT_EQ(result->failures.begin()->second.code(), 404);
    EXPECT_EQ(CVTGmailUtility::batch_foundation_errors(*result).size(), 1u);
    EXPECT_TRUE(has(labels(added[0].id), "TRASH"));
    EXPECT_TRUE(has(labels(added[1].id), "TRASH"));
}

TEST_F(ModifyRequestTest, DeleteFinishesEmptyWhenNothingFailedAndKeepsRealFailures) {
    auto added = add_messages(3);
    auto clean = make_op<CVTThreadDeleteGmailOperation>();
    clean->account_shadow = account_;
    clean->message_id = Ids{added[0].id, added[1].id};
    clean->message_mode = true;
    auto failing = make_op<CVTThreadDeleteGmailOperation>();
    failing->account_shadow = account_;
    // Without message_mode the ids are read as thread ids, so this operation covers the thread
    // form while the other covers the message form. One id exists and one does not.
    failing->thread_id = Ids{added[2].thread_id, "ffffffffffffff"};
    run({clean, failing});

    ASSERT_FALSE(clean->error());
    auto empty = clean->typed_result();
    ASSERT_TRUE(empty);
    // Two messages were deleted, yet successes is empty as well: when nothing failed, the delete
    // operation hands back an empty result. A caller cannot count the deleted items from it.
    EXPECT_TRUE(empty->successes.empty());
    EXPECT_TRUE(empty->failures.empty());
    auto ids = peer().server.message_ids(GooglePeer::account);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), added[0].id), 0);
    // This message was deleted through its thread; add_messages gives each message a thread of its
    // own, so no other message goes with it.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), added[2].id), 0);

    ASSERT_FALSE(failing->error());
    auto real = failing->typed_result();
    ASSERT_TRUE(real);
    // With a failure among the calls the result is kept whole, so the thread that was deleted
    // shows up here, unlike in the result above.
    EXPECT_EQ(real->successes.size(), 1u);
    ASSERT_EQ(real->failures.size(), 1u);
    EXPECT_EQ(CVTGmailUtility::batch_foundation_errors(*real).size(), 1u);
}

TEST_F(ModifyRequestTest, BulkFormsChangeAndDeleteAllTheMessagesAtOnce) {
    auto added = add_messages(3);
    auto modify = make_op<CVTMessageBatchModifyGmailOperation>();
    modify->account_shadow = account_;
    modify->message_id = Ids{added[0].id, added[1].id};
    modify->folder_remove_id = Ids{"INBOX"};
    // The returned value is what folder_add_id takes and what the server later lists on the
    // message, so the label has to exist before the operation runs.
    std::string label = peer().server.create_label(GooglePeer::account, "Bulk " + account_->zguid);
    modify->folder_add_id = Ids{label};
    auto remove = make_op<CVTMessageBatchDeleteGmailOperation>();
    remove->account_shadow = account_;
    remove->message_id = Ids{added[2].id};
    // The two operations touch different messages, so the outcome is the same whichever finishes
    // first.
    run({modify, remove});

    ASSERT_FALSE(modify->error()) << modify->error()->text();
    EXPECT_FALSE(modify->result());  // the method answers with an empty body
    for (int i : {0, 1}) {
        EXPECT_TRUE(has(labels(added[i].id), label));
        EXPECT_FALSE(has(labels(added[i].id), "INBOX"));
    }
    ASSERT_FALSE(remove->error()) << remove->error()->text();
    auto ids = peer().server.message_ids(GooglePeer::account);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), added[2].id), 0);

    // The two ran side by side: their requests may come in either order.
    auto requests = peer().server.requests();
    // Two entries with these paths mean that a short list goes as a direct call, with no batch
    // request around it.
    ASSERT_EQ(requests.size(), 2u);
    if (requests[0].path.ends_with("batchDelete")) std::swap(requests[0], requests[1]);
    EXPECT_EQ(requests[0].path, "/gmail/v1/users/me/messages/batchModify");
    // The braces build a JSON array of two strings. nlohmann turns such a list into an object only
    // when its elements are themselves pairs that start with a string.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body)["ids"], (nlohmann::json{added[0].id, added[1].id}));
    EXPECT_EQ(requests[1].path, "/gmail/v1/users/me/messages/batchDelete");
}

TEST_F(ModifyRequestTest, BulkFormsSplitLongListsAtAThousandIds) {
    auto added = add_messages(3);
    // Real messages at both ends and in the middle of 2,345 ids; the rest are ids Gmail does not know.
    Ids ids;
    for (int i = 0; i < 2345; ++i) {
        char hex[17];
        // Sixteen hex digits padded with zeros, plus the terminator, fill the 17 bytes: i = 1
        // gives 00000000f0000001 and i = 2344 gives 00000000f0000928.
        std::snprintf(hex, sizeof hex, "%016x", 0xf0000000u + static_cast<unsigned>(i));
        ids.push_back(hex);
    }
    ids.front() = added[0].id;
    // With parts of 1000 ids, index 0 falls in the first part, 1500 in the second (1000 to 1999)
    // and 2344 in the third. A label on all three messages therefore shows that every part was
    // carried out, and that unknown ids do not make a part fail.
    ids[1500] = added[1].id;
    ids.back() = added[2].id;
    std::string label = peer().server.create_label(GooglePeer::account, "Split " + account_->zguid);

    auto modify = make_op<CVTMessageBatchModifyGmailOperation>();
    modify->account_shadow = account_;
    modify->message_id = ids;
    modify->folder_add_id = Ids{label};
    run({modify});
    ASSERT_FALSE(modify->error()) << modify->error()->text();
    EXPECT_FALSE(modify->result());  // as the single call answers
    for (const auto& message : added) EXPECT_TRUE(has(labels(message.id), label));
    auto calls = inner_calls();
    ASSERT_EQ(calls.size(), 3u);
    nlohmann::json sent = nlohmann::json::array();
    std::vector<std::size_t> sizes;
    // Collects the size of each part and joins the ids again, so that both the split and the full
    // sequence can be compared: 1000 + 1000 + 345 = 2345.
    for (const auto& call : calls) {
        EXPECT_EQ(call.path, "/gmail/v1/users/me/messages/batchModify");
        auto part = nlohmann::json::parse(call.body)["ids"];
        sizes.push_back(part.size());
        for (auto& id : part) sent.push_back(id);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, 345}));
    EXPECT_EQ(sent, nlohmann::json(ids));  // in order, each once

    // Drops the three modify calls from the log; otherwise inner_calls() would return six entries
    // after the delete.
    peer().server.clear_requests();
    auto remove = make_op<CVTMessageBatchDeleteGmailOperation>();
    remove->account_shadow = account_;
    remove->message_id = ids;
    run({remove});
    ASSERT_FALSE(remove->error()) << remove->error()->text();
    auto left = peer().server.message_ids(GooglePeer::account);
    for (const auto& message : added) EXPECT_EQ(std::count(left.begin(), left.end(), message.id), 0);
    calls = inner_calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.path, "/gmail/v1/users/me/messages/batchDelete");
        EXPECT_LE(nlohmann::json::parse(call.body)["ids"].size(), 1000u);
    }

    // A refused part fails the operation with its error, as the single call would.
    auto refused = make_op<CVTMessageBatchModifyGmailOperation>();
    refused->account_shadow = account_;
    refused->message_id = ids;
    // Unlike the well-formed unknown ids, this one is malformed and draws a 400. It sits at index
    // 2344, so just the third part contains it, and still the whole operation has to end with that
    // error.
    refused->message_id->back() = "not-an-id";
    refused->folder_add_id = Ids{label};
    run({refused});
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code(), 400);
}

}  // namespace
}  // namespace vantor
