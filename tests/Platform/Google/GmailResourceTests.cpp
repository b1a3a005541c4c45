// Typed Gmail resources: ids as 64-bit values that go back out as they came, every resource kind read, and
// malformed JSON turned into a named error rather than a crash.
#include <gtest/gtest.h>

#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Google/Resources/CalendarEvent.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/Google/Resources/GmailMessage.h"
#include "Platform/Google/Resources/GmailMessageStream.h"
#include "Platform/Google/Resources/GmailPages.h"
#include "Platform/Google/Resources/GmailThreadStream.h"
#include "GmailMessageDescription.h"

using namespace vantor::gmail;
using vantor::test::describe;

TEST(GmailResources, MessageWithPartTreeAndIds) {
    auto parsed = Message::from_text(R"({
        "id": "18c2f0a1b2c3d4e5", "threadId": "ffffffffffffffff", "historyId": "18446744073709551615",
        "labelIds": ["INBOX", "UNREAD"], "snippet": "Hi &amp; bye", "internalDate": "1700000000999",
        "sizeEstimate": 1234,
        "payload": {"mimeType": "multipart/alternative", "headers": [{"name": "Subject", "value": "S"}],
                    "body": {"size": 0},
                    "parts": [{"partId": "0", "mimeType": "text/plain", "body": {"size": 2, "data": "aGk"}},
                              {"partId": "1", "mimeType": "image/png", "filename": "a.png",
                               "body": {"attachmentId": "ANGj", "size": 99}}]}})");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->id->value, 0x18c2f0a1b2c3d4e5ULL);
    EXPECT_EQ(parsed->id->text, "18c2f0a1b2c3d4e5");
    EXPECT_EQ(parsed->thread_id->value, UINT64_MAX);
    EXPECT_EQ(parsed->history_id->value, UINT64_MAX);
    EXPECT_EQ(parsed->history_id->text, "18446744073709551615");
    EXPECT_EQ(*parsed->internal_date, 1700000000999ULL);
    EXPECT_EQ(parsed->payload->header("subject"), "S");
    ASSERT_EQ(parsed->payload->parts.size(), 2u);
    EXPECT_EQ(parsed->payload->parts[1].body->attachment_id, "ANGj");
    EXPECT_FALSE(parsed->payload->parts[0].filename);

    // A leading zero survives the round trip through the typed value.
    auto zero = Message::from_text(R"({"id": "0abc"})");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->id->text, "0abc");
    EXPECT_EQ(zero->id->value, 0xabcULL);
}

TEST(GmailResources, MalformedInputIsANamedError) {
    struct Case {
        const char* json;
        const char* names;
    } cases[] = {
        {R"({"id": "not-hex"})", "message.id"},
        {R"({"id": "1ffffffffffffffff"})", "message.id"},
        {R"({"historyId": "-5"})", "message.historyId"},
        {R"({"payload": {"parts": {"x": 1}}})", "message.payload.parts"},
        {R"({"payload": {"parts": [{"body": {"size": "big"}}]}})", "message.payload.parts[0].body.size"},
        {R"({"labelIds": ["INBOX", 3]})", "message.labelIds"},
        {R"([1, 2])", "message"},
        {R"({"id": )", "not valid JSON"},
    };
    for (auto& c : cases) {
        auto parsed = Message::from_text(c.json);
        ASSERT_FALSE(parsed) << c.json;
        EXPECT_NE(parsed.error().message.find(c.names), std::string::npos) << parsed.error().message;
    }
    // A crafted tree deeper than any real message is refused, not followed down the stack.
    std::string deep = R"({"payload": )";
    for (int i = 0; i < 5000; ++i) deep += R"({"parts": [)";
    deep += "{}";
    for (int i = 0; i < 5000; ++i) deep += "]}";
    deep += "}";
    auto parsed = Message::from_text(deep);
    EXPECT_FALSE(parsed);
}

// A resource read straight from each text is what its JSON document gives, error included; text that is not
// JSON is an error that says so.
template <class Resource>
void expect_text_reads_as_document(const std::vector<std::string>& texts, const std::string& root) {
    for (const std::string& text : texts) {
        auto document = nlohmann::json::parse(text, nullptr, false);
        if (document.is_discarded()) {
            auto read = Resource::from_text(text);
            ASSERT_FALSE(read) << text;
            EXPECT_EQ(read.error().message, root + ": not valid JSON") << text;
            continue;
        }
        EXPECT_EQ(describe(Resource::from_text(text)), describe(Resource::from_json(document))) << text;
    }
}

// Message text is read straight into the typed message; the result (or the error) is always the one the
// JSON document gives, in the plain case and in every odd one the straight reading hands back to it.
TEST(GmailResources, MessageTextReadsAsItsDocument) {
    const char* cases[] = {
        R"({"id": "18c2f0a1b2c3d4e5", "threadId": "00ff", "historyId": 77, "internalDate": 1700000000999,
            "sizeEstimate": "-12", "labelIds": [], "snippet": "caf\u00e9 \"q\"", "raw": null,
            "unknown": {"nested": [1, {"a": [true, null, 2.5]}], "s": "x"}, "more": [[], {}],
            "payload": {"partId": "", "mimeType": "multipart/mixed", "filename": null, "x": -1,
                        "headers": [{"name": "To", "value": "a@b", "extra": {"k": [1]}}, {"name": "Cc"}, {}],
                        "body": {"size": 18446744073709551615, "zz": false},
                        "parts": [{"body": {"size": "7", "data": "aGk", "attachmentId": "A"}, "parts": []},
                                  {"headers": [], "parts": [{"mimeType": "text/plain"}]}]}})",
        R"({"id": "1", "id": "2"})",                              // the last of a field given twice
        R"({"payload": {"body": {"size": 1, "size": 2}}})",
        R"({"payload": null, "labelIds": null})",
        R"({"sizeEstimate": 1.5})",
        R"({"internalDate": -3})",
        R"({"id": 5})",
        R"({"labelIds": [null]})",
        R"({"payload": {"headers": [null]}})",
        R"({"payload": {"headers": [{"name": 1}]}})",
        R"({"payload": {"parts": [[]]}})",
        R"({"payload": {"body": []}})",
        R"({"id": "1ffffffffffffffff"})",
        R"("text")",
        "null",
        "{}",
        R"({"id": "ab"} trailing)",
        R"({"historyId": -0, "internalDate": 0, "sizeEstimate": -0, "payload": {"body": {"size": 0}}})",
        R"({"historyId": 0})",
        R"({"snippet": "\udc00"})",                                // a lone surrogate
        R"({"snippet": "\ud83d\ude00 \u0000"})",
        "{\"snippet\": \"a\x01\"}",                              // a control character unescaped
        "{\"snippet\": \"\xff\"}",                               // not UTF-8
        R"({"sizeEstimate": 1e400})",
        R"({"internalDate": 18446744073709551616})",
    };
    std::vector<std::string> texts(std::begin(cases), std::end(cases));
    // Larger than the parser's reused buffers.
    texts.push_back(R"({"id": "a1", "payload": {"body": {"data": ")" + std::string(300 * 1024, 'Q') + R"("}}})");
    expect_text_reads_as_document<Message>(texts, "message");
    // The plain cases take the fast reading itself, not the document's: a reading that always handed back
    // would pass the comparison above and lose only the speed.
    EXPECT_TRUE(read_message_stream(texts.front()));
    EXPECT_TRUE(read_message_stream(texts.back()));
    // Parts as deep as a message may nest are read; one more is refused as the document refuses it.
    for (int depth : {max_message_part_depth, max_message_part_depth + 1}) {
        std::string deep = R"({"payload": )";
        for (int i = 0; i < depth; ++i) deep += R"({"mimeType": "m", "parts": [)";
        deep += R"({"partId": "leaf"})";
        for (int i = 0; i < depth; ++i) deep += "]}";
        deep += "}";
        EXPECT_EQ(describe(Message::from_text(deep)), describe(Message::from_json(nlohmann::json::parse(deep)))) << depth;
    }
}

// A thread's text is read in one pass, its messages as the message reader takes them; whatever it hands back
// to the document reads as the document does.
TEST(GmailResources, ThreadTextReadsAsItsDocument) {
    const std::string message = R"({"id": "a1", "threadId": "a1", "historyId": "90", "internalDate": "1700000000000",
        "labelIds": ["INBOX"], "snippet": "hi", "sizeEstimate": 321,
        "payload": {"mimeType": "multipart/alternative", "headers": [{"name": "Subject", "value": "S"}],
                    "parts": [{"partId": "0", "mimeType": "text/plain", "body": {"size": 2, "data": "aGk"}}]}})";
    std::vector<std::string> texts{
        R"({"id": "a1", "snippet": "hi", "historyId": "91", "messages": [)" + message + R"(, {"id": "a2", "threadId": "a1"}]})",
        R"({"id": "a1", "messages": [)" + message + R"(, {"id": "a2", "payload": {"parts": [{"body": {"size": "big"}}]}}]})",
        R"({"id": "a1", "historyId": 91})",
        R"({"id": "a1", "messages": null, "snippet": null, "historyId": null})",
        R"({"x": {"messages": [1]}, "id": "a1", "resultSizeEstimate": 2, "more": [[{}], null, 1.5, true],
            "messages": [{"id": "a2", "unknown": {"k": [1, 2]}}]})",
        R"({"snippet": "no id"})",
        R"({"id": null})",
        R"({"id": 161})",
        R"({"id": "a1", "id": "a2"})",
        R"({"id": "a1", "messages": [], "messages": [{"id": "a2"}]})",
        R"({"id": "a1", "messages": {"id": "a2"}})",
        R"({"id": "a1", "messages": [null]})",
        R"({"id": "a1", "messages": [[]]})",
        R"({"id": "a1", "snippet": 3})",
        R"({"id": "a1", "historyId": 0})",
        R"({"id": "a1", "historyId": -0})",
        R"({"id": "a1", "historyId": -4})",
        R"({"id": "a1", "historyId": "x"})",
        R"({"id": "a1", "historyId": 18446744073709551615})",
        R"({"id": "a1", "historyId": 1.0})",
        R"(["a1"])",
        R"({"id": "a1", "messages": [{"id": "a2"})",
    };
    // Larger than the parser's reused buffers.
    texts.push_back(R"({"id": "a1", "messages": [{"id": "a1", "raw": ")" + std::string(300 * 1024, 'Q') + R"("}]})");
    expect_text_reads_as_document<Thread>(texts, "thread");
    EXPECT_TRUE(read_thread_stream(texts.front()));
    EXPECT_TRUE(read_thread_stream(texts.back()));

    auto two = Thread::from_text(texts[0]);
    ASSERT_TRUE(two) << two.error().message;
    ASSERT_EQ(two->messages.size(), 2u);
    EXPECT_EQ(two->messages[0].payload->parts[0].body->data, "aGk");
    auto malformed = Thread::from_text(texts[1]);
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error().message, "thread.messages[1].payload.parts[0].body.size: expected a whole number");
}

TEST(GmailResources, OtherResourceKinds) {
    auto label = Label::from_json(nlohmann::json::parse(
        R"({"id": "Label_1", "name": "Work", "type": "user", "messagesTotal": 3, "threadsUnread": "2",
            "color": {"textColor": "#ffffff", "backgroundColor": "#4a86e8"}})"));
    ASSERT_TRUE(label) << label.error().message;
    EXPECT_EQ(label->background_color, "#4a86e8");
    EXPECT_EQ(label->threads_unread, 2);

    auto thread = Thread::from_json(nlohmann::json::parse(
        R"({"id": "a1", "historyId": "77", "messages": [{"id": "a1", "threadId": "a1"}, {"id": "a2", "threadId": "a1"}]})"));
    ASSERT_TRUE(thread) << thread.error().message;
    EXPECT_EQ(thread->messages.size(), 2u);
    EXPECT_EQ(thread->messages[1].id->value, 0xa2u);

    auto history = HistoryRecord::from_json(nlohmann::json::parse(
        R"({"id": "120", "messagesAdded": [{"message": {"id": "b1", "labelIds": ["INBOX"]}}],
            "labelsRemoved": [{"message": {"id": "b2"}, "labelIds": ["UNREAD"]}]})"));
    ASSERT_TRUE(history) << history.error().message;
    EXPECT_EQ(history->id.value, 120u);
    EXPECT_EQ(history->messages_added[0].id->text, "b1");
    EXPECT_EQ(history->labels_removed[0].label_ids, std::vector<std::string>{"UNREAD"});
    EXPECT_FALSE(HistoryRecord::from_json(nlohmann::json::parse(R"({"id": "1", "messagesAdded": [{}]})")));

    auto draft = Draft::from_json(nlohmann::json::parse(R"({"id": "r-123", "message": {"id": "c1"}})"));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->id, "r-123");

    auto send_as = SendAs::from_json(nlohmann::json::parse(R"({"sendAsEmail": "a@x.test", "isDefault": true})"));
    ASSERT_TRUE(send_as);
    EXPECT_EQ(send_as->is_default, true);
    EXPECT_FALSE(send_as->treat_as_alias);  // absent, and so left out of a request body
    EXPECT_FALSE(SendAs::from_json(nlohmann::json::parse(R"({"displayName": "No mail"})")));

    auto event = CalendarEvent::from_json(nlohmann::json::parse(
        R"({"id": "e1", "iCalUID": "u@x", "start": {"date": "2024-01-02"}, "end": {"dateTime": "2024-01-03T10:00:00Z"},
            "attendees": [{"email": "me@x.test", "self": true, "responseStatus": "needsAction"}]})"));
    ASSERT_TRUE(event) << event.error().message;
    EXPECT_EQ(event->start, "2024-01-02");
    EXPECT_EQ(event->end, "2024-01-03T10:00:00Z");
    EXPECT_TRUE(event->attendees[0].self);
}

// List pages keep what they list: an entry that does not read is left out but still counted as listed, while
// a history record that does not read fails its page. The small answers take a field only when it has Gmail's type.
TEST(GmailResources, PagesAndSmallAnswers) {
    using nlohmann::json;
    auto threads = ThreadPage::from_json(json::parse(
        R"({"threads": [{"id": "a1", "historyId": "5"}, {"id": "not-hex"}], "nextPageToken": "t2", "resultSizeEstimate": 9})"));
    ASSERT_TRUE(threads) << threads.error().message;
    ASSERT_EQ(threads->threads.size(), 1u);
    EXPECT_EQ(threads->threads[0].history_id->value, 5u);
    EXPECT_EQ(threads->size(), 2u);
    EXPECT_EQ(threads->next_page_token, "t2");
    EXPECT_EQ(threads->result_size_estimate, 9u);
    auto last = MessagePage::from_json(json::parse(R"({"resultSizeEstimate": 0})"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 0u);
    EXPECT_FALSE(last->next_page_token);

    auto error_of = [](const auto& parsed) { return parsed ? std::string() : parsed.error().message; };
    const std::pair<std::string, const char*> failures[] = {
        {error_of(ThreadPage::from_json(json::parse(R"({"threads": "a1"})"))), "threadList.threads"},
        {error_of(MessagePage::from_json(json::parse("[1]"))), "messageList"},
        {error_of(HistoryPage::from_json(json::parse(R"({"nextPageToken": 5})"))), "historyList.nextPageToken"},
        {error_of(HistoryPage::from_json(json::parse(R"({"history": [{"id": "1"}, {"id": "2", "messagesAdded": [{}]}]})"))),
         "history.messagesAdded"},
        {error_of(SendAsList::from_json(json::parse(R"({"sendAs": {}})"))), "sendAsList.sendAs"},
    };
    for (const auto& [error, names] : failures) EXPECT_NE(error.find(names), std::string::npos) << names << ": " << error;

    auto profile = Profile::from_json(json::parse(R"({"emailAddress": 5, "messagesTotal": "12", "threadsTotal": true})"));
    ASSERT_TRUE(profile);
    EXPECT_FALSE(profile->email_address);
    EXPECT_EQ(profile->messages_total, 12);
    EXPECT_FALSE(profile->threads_total);
    auto user = UserInfo::from_json(json::parse(R"({"id": 7, "email": "a@x.test", "picture": "https://p/x.png"})"));
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->id);
    EXPECT_EQ(user->email, "a@x.test");
    EXPECT_FALSE(UserInfo::from_json(json::array()));

    auto body = MessagePartBody::from_json(json::parse(R"({"attachmentId": "x1", "size": 3, "data": "YWJj"})"));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->data, "YWJj");
    EXPECT_FALSE(MessagePartBody::from_json(json::parse(R"({"size": "three"})")));

    // A send-as address goes back out with the fields it came with and no others.
    auto full = json::parse(R"({"sendAsEmail": "a@x.test", "displayName": "A", "signature": "<b>A</b>",
                               "isDefault": true, "treatAsAlias": false})");
    EXPECT_EQ(SendAs::from_json(full)->to_json(), full);
    auto sendable = SendAsList::from_json(json::parse(R"({"sendAs": [{"displayName": "no address"}, {"sendAsEmail": "b@x.test"}]})"));
    ASSERT_TRUE(sendable);
    ASSERT_EQ(sendable->send_as.size(), 1u);
    EXPECT_EQ(sendable->send_as[0].to_json(), json({{"sendAsEmail", "b@x.test"}}));
}
