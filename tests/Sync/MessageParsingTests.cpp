/*
 * Checks the two steps that bring Gmail messages into the store: the filter, which splits a list
 * into messages already stored and messages to download, and the parse, which writes records from
 * a plain list, a filter's split or a batch. The fixture provides two accounts and a set of peer
 * messages; the second account serves as a foreign owner and as one that has been deleted. The
 * store lives as long as the fixture, so what a test parses or creates first decides what a later
 * filter finds. The last test compares messages and threads read from batch replies with the same
 * replies parsed as JSON documents.
 */
#include <gtest/gtest.h>

#include <set>

#include "GmailMessageDescription.h"
#include "LogCapture.h"
#include "Platform/Google/BatchResult.h"
#include "MessageFixtures.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Sync/Messages/CVTFilterMessagesDataOperation.h"
#include "Sync/Messages/CVTParseMessagesOperation.h"
#include "Sync/Support/SuccessesOfType.h"

using namespace vantor;
using test::ids_of;

namespace {

class MessageParsing : public ::testing::Test {
protected:
    void SetUp() override {
        demo = env.account(test::demo_mail);
        other = env.account("other@vantor.test");
        // The tests index up to messages[7], so the demo mailbox must hold at least eight
        // messages.
        messages = test::peer_messages(env, 8);
    }
    // The account may be null; it is passed on as it is, so that a test can see the operation's
    // own error. The operation has finished when it is returned.
    std::shared_ptr<CVTFilterMessagesDataOperation> filter(std::optional<GmailMessages> input,
                                                           std::shared_ptr<CVTAccountShadow> account) {
        auto op = make_op<CVTFilterMessagesDataOperation>();
        op->gmail_messages = std::move(input);
        op->account_shadow = std::move(account);
        env.run({op});
        return op;
    }
    std::shared_ptr<CVTParseMessagesOperation> parse(std::optional<GmailMessages> input,
                                                     std::shared_ptr<CVTAccountShadow> account) {
        auto op = make_op<CVTParseMessagesOperation>();
        op->gmail_messages = std::move(input);
        op->account_shadow = std::move(account);
        env.run({op});
        return op;
    }
    // The parse after a step (a filter's split, a batch) that feeds it.
    template <class Before>
    std::shared_ptr<CVTParseMessagesOperation> parse_after(const std::shared_ptr<Before>& before,
                                                           std::shared_ptr<CVTAccountShadow> account) {
        auto op = make_op<CVTParseMessagesOperation>();
        op->account_shadow = std::move(account);
        op->add_dependency(before);
        feed(before, op, &CVTParseMessagesOperation::input);
        env.run({before, op});
        return op;
    }
    // A record of the message that is not a plain stored message of `owner`.
    template <class Record>
    void store_record(const os::ObjectID& owner, const gmail::Message& message, std::int16_t local_draft) {
        env.write([&](os::Transaction& t) {
            auto m = t.create<Record>();
            m->set_account(t.fetch_existing<CVTAccount>(owner));
            m->set_gmailMessageId(message.id->text);
            m->set_local_draft(local_draft);
        });
    }
    // Works on a copy, so the fixture's message keeps its id. The snippet is what tells such
    // messages apart, since ids_of shows each of them as "-".
    static gmail::Message without_id(gmail::Message m, std::string snippet) {
        m.id.reset();
        m.snippet = std::move(snippet);
        return m;
    }

    test::SyncTestEnvironment env;
    os::ObjectID demo, other;
    GmailMessages messages;
};

// Only a plain CVTMessage of the same account with local_draft 0 counts as stored. Of the nine
// messages given, 0 and 1 are present and 2, 3, 4 and 5 are to be downloaded; the second copy of 0
// and both messages without an id drop out. Each group keeps the order of the input.
TEST_F(MessageParsing, FilterSplitsStoredFromNewAndDropsRepeats) {
    ASSERT_FALSE(parse(GmailMessages{messages[0], messages[1]}, env.shadow(demo))->error());
    store_record<CVTMessage>(demo, messages[2], 1);       // a local draft only
    store_record<CVTLocalMessage>(demo, messages[3], 0);  // a draft being written
    store_record<CVTMessage>(other, messages[4], 0);      // another account's

    auto op = filter(GmailMessages{messages[0], messages[2], messages[0], messages[3], messages[4], messages[5],
                                   without_id(messages[6], "a"), messages[1], without_id(messages[7], "b")},
                     env.shadow(demo));
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto info = *op->typed_result();
    EXPECT_EQ(ids_of(info.gmail_messages_present), ids_of(GmailMessages{messages[0], messages[1]}));
    EXPECT_EQ(ids_of(info.gmail_messages_to_download),
              ids_of(GmailMessages{messages[2], messages[3], messages[4], messages[5]}));
}

// Messages without an id count as repeats of one another, so the first stands for all three: four
// go in, and "first" and messages[3] come out. In the test above, where records are stored, no
// message without an id gets through.
TEST_F(MessageParsing, FilterWithNothingStoredKeepsOneMessageWithoutId) {
    auto op = filter(GmailMessages{without_id(messages[0], "first"), without_id(messages[1], "second"),
                                   without_id(messages[2], "third"), messages[3]},
                     env.shadow(demo));
    ASSERT_FALSE(op->error());
    auto info = *op->typed_result();
    ASSERT_EQ(info.gmail_messages_to_download.size(), 2u);
    EXPECT_EQ(info.gmail_messages_to_download[0].snippet, "first");
    EXPECT_TRUE(info.gmail_messages_present.empty());
}

TEST_F(MessageParsing, FilterAndParseNeedAnAccount) {
    test::LogCapture log;
    // The shadow has to be taken while the account still exists; after the removal it refers to an
    // account that can't be found.
    auto gone = env.shadow(other);
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTAccount>(other)); });

    // The filter asks for one only when messages are left to look up.
    EXPECT_FALSE(filter(GmailMessages{}, nullptr)->error());
    EXPECT_TRUE(filter(messages, nullptr)->error()->is(data_error::missing_account));
    EXPECT_TRUE(filter(messages, gone)->error()->is(data_error::missing_account));
    EXPECT_TRUE(log.contains("filter_messages gmail_messages_present 0 gmail_messages_to_download 0"));
    // The parse always does.
    EXPECT_TRUE(parse(GmailMessages{}, nullptr)->error()->is(data_error::missing_account));
    EXPECT_TRUE(parse(messages, gone)->error()->is(data_error::missing_account));
    // A shadow whose account is gone is enough when there is nothing to parse, while a null shadow
    // fails even then. The account itself is needed only once there are messages to store.
    auto empty = parse(GmailMessages{}, gone);
    ASSERT_FALSE(empty->error());
    EXPECT_TRUE(empty->typed_result()->empty());
    EXPECT_TRUE(test::stored_messages(env, demo).empty());
}

TEST_F(MessageParsing, ParseStoresPresentThenNewEachNewestFirst) {
    // Dates: stored a 5, b none; new c 5, d 9, e 5 (ties keep their order, no date sorts last).
    auto dated = [&](std::size_t i, std::optional<std::uint64_t> date) {
        // Changes a copy, so the fixture's messages keep their own dates.
        auto m = messages[i];
        m.internal_date = date;
        return m;
    };
    GmailMessages stored{dated(0, std::nullopt), dated(1, 5)};
    ASSERT_FALSE(parse(stored, env.shadow(demo))->error());

    auto split = make_op<CVTFilterMessagesDataOperation>();
    // Stored and new messages are interleaved on purpose, so the expected order can't simply be
    // that of the input.
    split->gmail_messages = GmailMessages{stored[0], dated(2, 5), stored[1], dated(3, 9), dated(4, 5)};
    split->account_shadow = env.shadow(demo);
    auto op = parse_after(split, env.shadow(demo));
    ASSERT_FALSE(op->error()) << op->error()->text();
    // The present group holds 0 without a date and 1 with date 5, which sorts to 1, 0. The new
    // group holds 2, 3 and 4 with dates 5, 9 and 5, which sorts to 3, 2, 4. The groups are joined,
    // not merged, so message 3 follows the present ones although its date is the newest.
    EXPECT_EQ(ids_of(*op->typed_result()), ids_of(GmailMessages{messages[1], messages[0], messages[3], messages[2], messages[4]}));
    // The map is keyed by Gmail id, so this counts distinct messages: two from the first parse and
    // three new ones.
    EXPECT_EQ(test::stored_messages(env, demo).size(), 5u);
}

// One failed reply doesn't fail the parse: the two successes are stored, and the 404 appears once
// under each of the two log prefixes.
TEST_F(MessageParsing, ParseOfABatchStoresItsSuccessesAndLogsItsFailures) {
    test::LogCapture log;
    BatchResult result;
    result.successes["1"] = BatchReply(env.peer_text(test::demo_mail, "GET", "/messages/" + messages[0].id->text));
    result.successes["2"] = BatchReply(env.peer_text(test::demo_mail, "GET", "/messages/" + messages[1].id->text));
    result.failures.emplace("3", GoogleError(CVTError::platform(error_domain::http, 404, "Not Found")));
    auto batch = std::make_shared<CVTOperation<BatchResult>>();
    // Captures the result by value, so the block has its own copy to finish with when it runs.
    batch->execute_block = [result](const CVTBaseOperation::Ptr& op) { op->finish_result(result); };
    auto op = parse_after(batch, env.shadow(demo));
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(op->typed_result()->size(), 2u);
    EXPECT_EQ(log.count_starting_with("CVTParseMessagesOperation batch error"), 1);
    EXPECT_EQ(log.count_starting_with("collect_batch_errors batch error"), 1);
}

// Messages and threads of a batch are read straight from the text of each reply: they are what the reply's
// document gives, in every format; a reply that is not one of them (a delete's empty answer) leaves its whole
// batch out.
TEST_F(MessageParsing, BatchRepliesReadAsTheirDocuments) {
    // Chosen by i % 4, so eight messages use each format twice.
    const std::string formats[] = {"full", "metadata", "minimal", "raw"};
    BatchResult message_batch, thread_batch;
    std::vector<std::string> message_documents, thread_documents;
    std::set<std::string> thread_ids;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        auto text = env.peer_text(test::demo_mail, "GET", "/messages/" + messages[i].id->text + "?format=" + formats[i % 4]);
        // The keys "0" to "7" sort the same as text and as numbers, so replies taken in key order
        // line up with the documents collected here. With more than ten messages "10" would sort
        // before "2".
        message_batch.successes.emplace(std::to_string(i), BatchReply(text));
        message_documents.push_back(test::describe(gmail::Message::from_json(nlohmann::json::parse(text))));
        // Several messages can belong to one thread. insert reports false for a thread already
        // seen, and only the thread part is skipped, since the message was added above.
        if (!thread_ids.insert(messages[i].thread_id->text).second) continue;
        text = env.peer_text(test::demo_mail, "GET", "/threads/" + messages[i].thread_id->text + "?format=full");
        thread_batch.successes.emplace(std::to_string(i), BatchReply(text));
        thread_documents.push_back(test::describe(gmail::Thread::from_json(nlohmann::json::parse(text))));
    }
    auto described = [](const auto& resources) {
        std::vector<std::string> out;
        // decay_t removes the const and the reference from the loop variable's type, so the same
        // lambda serves messages and threads.
        for (const auto& r : resources) out.push_back(test::describe(gmail::Parsed<std::decay_t<decltype(r)>>(r)));
        return out;
    };
    BatchResult with_empty = message_batch;
    with_empty.successes.emplace("z", BatchReply(""));
    // Two batches go in, but the one with the empty reply contributes nothing, so each message is
    // expected once, not twice.
    EXPECT_EQ(described(successes_of_type<gmail::Message>({message_batch, with_empty})), message_documents);
    EXPECT_EQ(described(successes_of_type<gmail::Thread>({thread_batch})), thread_documents);
}

}  // namespace
