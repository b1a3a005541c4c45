/*
 * Checks that listed messages end up as stored records with as few requests as possible: stored
 * ones are parsed from the listing, the others are fetched in batches, and full ones need no
 * fetch. The fixture's helpers run an operation to its end, after which the tests compare its
 * result, the store and the number of requests in the peer's log. Preparation can talk to the peer
 * too, so the log has to be cleared between preparing and measuring.
 */
#include <gtest/gtest.h>

#include "Content/Parsing/CVTMessageUtility.h"
#include "GmailMessageDescription.h"
#include "MessageFixtures.h"
#include "Sync/Messages/CVTMessageDownloadOperations.h"
#include "Sync/Messages/CVTParseMessagesOperation.h"

using namespace vantor;
using test::finishing_with;
using test::ids_of;

namespace {

class MessageDownload : public ::testing::Test {
protected:
    void SetUp() override {
        demo = env.signed_in(test::demo_mail);
        test::sync_peer().clear_requests();
    }
    // The messages as users.messages.list gives them: id and threadId only.
    GmailMessages listed(std::size_t n) { return test::peer_messages(env, n, "minimal"); }
    // Parses the messages straight into the store, without the download step. The log is cleared
    // last, so the requests a test counts afterwards come from its own step.
    void store(const GmailMessages& messages) {
        auto op = make_op<CVTParseMessagesOperation>();
        op->gmail_messages = messages;
        op->account_shadow = env.shadow(demo);
        env.run({op});
        test::sync_peer().clear_requests();
    }
    std::shared_ptr<CVTElaborateNewMessagesOperation> elaborate(std::optional<GmailMessages> messages) {
        auto op = make_op<CVTElaborateNewMessagesOperation>();
        op->gmail_messages = std::move(messages);
        op->account_shadow = env.shadow(demo);
        env.run({op});
        return op;
    }
    // The same after a step whose listing is fed in.
    template <class Listing>
    std::shared_ptr<CVTElaborateNewMessagesOperation> elaborate_after(
        const std::shared_ptr<CVTOperation<Listing>>& before) {
        auto op = make_op<CVTElaborateNewMessagesOperation>();
        op->account_shadow = env.shadow(demo);
        op->add_dependency(before);
        feed(before, op, &CVTElaborateNewMessagesOperation::listing);
        env.run({before, op});
        return op;
    }
    // Batch requests sent, and the message gets inside them.
    std::pair<int, int> requests() {
        int batches = 0, gets = 0;
        for (const auto& r : test::sync_peer().requests()) {
            batches += !r.in_batch && r.path.starts_with("/batch");
            gets += r.in_batch && r.path.starts_with("/gmail/v1/users/me/messages/");
        }
        return {batches, gets};
    }

    test::SyncTestEnvironment env;
    os::ObjectID demo;
};

TEST_F(MessageDownload, NewMessagesAreFetchedInChunksAndStoredOnesParsedAsListed) {
    auto messages = listed(28);
    // All three indexes are below 21, so these messages are among the full copies stored next.
    GmailMessages stored{messages[3], messages[10], messages[20]};
    store(test::peer_messages(env, 21));  // full copies of the first 21, of which only three stay
    env.write([&](os::Transaction& t) {
        for (auto& m : t.fetch_all<CVTMessage>(os::fetch_of<CVTMessage>())) {
            auto id = m->gmailMessageId();
            if (id != stored[0].id->text && id != stored[1].id->text && id != stored[2].id->text) t.remove(m);
        }
    });

    auto op = elaborate(messages);
    ASSERT_FALSE(op->error()) << op->error()->text();
    // 28 listed less 3 stored leaves 25 to fetch.
    EXPECT_EQ(requests(), (std::pair{3, 25}));  // bunches of 10, 10 and 5; none for the stored three
    auto records = *op->typed_result();
    ASSERT_EQ(records.size(), 28u);
    auto ids = ids_of(records);
    // The stored messages come after the 25 new ones. The peer lists oldest first, so 20, 10, 3 is
    // newest first.
    EXPECT_EQ(std::vector(ids.end() - 3, ids.end()), ids_of(GmailMessages{messages[20], messages[10], messages[3]}));
    EXPECT_EQ(test::stored_messages(env, demo).size(), 28u);
    // Message 27 was never among the stored copies and its listing carries no subject, so a
    // subject here must come from the fetched content.
    env.write([&](os::Transaction& t) {  // the new ones with their content
        auto m = CVTMessageUtility::find_message(*t.fetch_existing<CVTAccount>(demo), messages[27].id->text, t);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->subject());
    });
}

TEST_F(MessageDownload, FullMessagesFromTheStepBeforeNeedNoRequest) {
    auto full = test::peer_messages(env, 4);
    test::sync_peer().clear_requests();
    auto op = elaborate_after(finishing_with(full));
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(op->typed_result()->size(), 4u);
    EXPECT_EQ(requests(), (std::pair{0, 0}));
}

// The two kinds of nothing end differently: an empty list gives an empty result and starts no
// child operations, while a page without messages finishes with neither a result nor an error.
TEST_F(MessageDownload, NothingListedSendsNothing) {
    auto empty_list = elaborate(GmailMessages{});
    EXPECT_EQ(empty_list->typed_result(), CVTMessageList{});
    EXPECT_TRUE(empty_list->children_ops().empty());

    auto no_messages = elaborate_after(finishing_with(gmail::MessagePage{}));
    ASSERT_FALSE(no_messages->error());
    EXPECT_FALSE(no_messages->result());
    EXPECT_EQ(requests(), (std::pair{0, 0}));
}

// Each of the first four operations lacks one input and must fail with its own error before
// anything is sent, which the zero counts confirm for all of them together.
TEST_F(MessageDownload, RequestAndAccountErrors) {
    auto no_account = make_op<CVTElaborateNewMessagesOperation>();
    auto no_ids = make_op<CVTDownloadMessageOperation>();
    no_ids->account_shadow = env.shadow(demo);
    // The list is not empty, but none of its messages has an id, so there is nothing to ask for
    // and the error is no_query, not missing_messages.
    no_ids->gmail_messages = GmailMessages{gmail::Message{}, gmail::Message{}};
    auto no_list = make_op<CVTDownloadMessagesBunchGmailConnOperation>();
    no_list->account_shadow = env.shadow(demo);
    auto single_without_id = make_op<CVTDownloadSingleMessageGmailConnOperation>();
    single_without_id->account_shadow = env.shadow(demo);
    env.run({no_account, no_ids, no_list, single_without_id});
    EXPECT_TRUE(no_account->error()->is(data_error::missing_account));
    EXPECT_TRUE(no_ids->error()->is(gmail_error::no_query));
    EXPECT_TRUE(no_list->error()->is(data_error::missing_messages));
    EXPECT_TRUE(single_without_id->error()->is(data_error::missing_messageid));
    EXPECT_EQ(requests(), (std::pair{0, 0}));

    auto single = make_op<CVTDownloadSingleMessageGmailConnOperation>();
    single->account_shadow = env.shadow(demo);
    single->gmail_message_id = listed(1)[0].id->text;
    env.run({single});
    ASSERT_FALSE(single->error()) << single->error()->text();
    // The operation was given only an id, so the payload shows that the content was fetched.
    EXPECT_TRUE(single->typed_result()->payload);
    // Read from the reply's text, it is the message the reply's document gives.
    auto document = env.peer_call(test::demo_mail, "GET", "/messages/" + *single->gmail_message_id);
    EXPECT_EQ(test::describe(gmail::Parsed<gmail::Message>(*single->typed_result())),
              test::describe(gmail::Message::from_json(document)));
}

}  // namespace
