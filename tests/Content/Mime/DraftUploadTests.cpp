// The store step that builds a draft's message, and the Gmail message a draft is uploaded as.
#include "Content/Mime/CVTCreateMimeDataOperation.h"
#include "MimeTestEnvironment.h"
#include "Platform/Google/Base64Url.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"
#include "GmailTestServer.h"
#include <httplib.h>

namespace vantor::test {
namespace {

// Each test stores a draft through MimeTestEnvironment, takes a shadow of it in a later
// transaction, and hands that shadow either to CVTMimeUtility::gmail_draft_message or to
// CVTCreateMimeDataOperation. The first path checks the raw encoding and whether a thread id is
// present; the second checks the built bytes and the missing_draft error. The last test joins the
// parts by posting the message to a local Gmail test server and reading the draft back. Drafts
// travel between transactions as object ids, so the draft must still exist when its shadow is
// made.
std::shared_ptr<CVTLocalMessageShadow> shadow_of(MimeTestEnvironment& env, const os::ObjectID& id) {
    return env.write([&](os::Transaction& t) {
        try {
            return std::make_shared<CVTLocalMessageShadow>(*t.fetch_existing<CVTLocalMessage>(id));
        } catch (const CVTError& e) {
            ADD_FAILURE() << e.text();
            throw;
        }
    });
}

os::ObjectID stored_draft(MimeTestEnvironment& env, composer_type type) {
    return env.write([&](os::Transaction& t) {
        auto d = env.draft(t, "Upload", "body");
        d->set_messageId(MimeTestEnvironment::message_id(t, "upload@example.com"));
        d->set_composerType(static_cast<std::int16_t>(type));
        return d->object_id();
    });
}

TEST(DraftUpload, ThreadOnlyForRepliesAndRawIsWebSafeBase64) {
    MimeTestEnvironment env;
    // The tail is chosen to hit both characters that differ in web-safe Base64. The bytes \r \n ff
    // encode as "DQr/" and fe fd > as "/v0+" in the standard alphabet; web-safe they become "DQr_"
    // and "_v0-".
    const std::string bytes = "Subject: ?\r\n\r\n\xff\xfe\xfd>>>???";
    struct Row {
        composer_type type;
        bool threaded;
    };
    const Row rows[] = {{composer_type::reply, true},           {composer_type::reply_all, true},
                        {composer_type::forward, false},        {composer_type::new_message, false},
                        {composer_type::mail_to, false}};
    for (auto& row : rows) {
        auto shadow = shadow_of(env, stored_draft(env, row.type));
        auto message = CVTMimeUtility::gmail_draft_message(*shadow, bytes);
        ASSERT_TRUE(message.raw);
        EXPECT_EQ(message.raw->find_first_of("+/"), std::string::npos) << *message.raw;
        // Decoding back to the same bytes shows that nothing is lost, even though the input is not
        // valid UTF-8.
        EXPECT_EQ(base64url_decode(*message.raw), bytes);
        EXPECT_EQ(message.thread_id.has_value(), row.threaded) << static_cast<int>(row.type);
        if (row.threaded) {
            // stored_draft sets no thread id, so this value has to come from the draft as the
            // environment creates it.
            EXPECT_EQ(message.thread_id->text, "18c2f0a1b2c3d4e5");
        }
    }
}

TEST(DraftUpload, OperationBuildsTheDraftsMessage) {
    MimeTestEnvironment env;
    auto shadow = shadow_of(env, stored_draft(env, composer_type::reply));
    auto op = std::make_shared<CVTCreateMimeDataOperation>();
    op->draft = shadow;
    op->include_attachments = shadow->include_attachments;
    // This operation gets no draft and runs together with the valid one; it must fail with
    // missing_draft while the other still succeeds.
    auto empty = std::make_shared<CVTCreateMimeDataOperation>();
    env.run({op, empty});

    ASSERT_FALSE(op->error()) << op->error()->text();
    auto bytes = op->typed_result();
    ASSERT_TRUE(bytes);
    auto m = env.read_by_python(*bytes);
    EXPECT_EQ(m["headers"]["message-id"], "<upload@example.com>");
    EXPECT_EQ(m["headers"]["subject"], "Upload");
    ASSERT_TRUE(empty->error());
    EXPECT_TRUE(empty->error()->is(draft_error::missing_draft));
}

TEST(DraftUpload, OperationFailsForADeletedDraft) {
    MimeTestEnvironment env;
    auto id = stored_draft(env, composer_type::new_message);
    // The shadow has to be taken before the removal, because shadow_of fetches the stored draft.
    // Holding a shadow is not enough for the operation: it must still report the draft as missing.
    auto shadow = shadow_of(env, id);
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTLocalMessage>(id)); });
    auto op = std::make_shared<CVTCreateMimeDataOperation>();
    op->draft = shadow;
    env.run({op});
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(draft_error::missing_draft)) << op->error()->text();
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

// The strict Gmail test server takes the built reply as a draft in the thread it answers.
TEST(DraftUpload, GmailTestServerKeepsTheReplyInItsThread) {
    testpeer::ServerOptions options;
    options.quota_enabled = false;
    testpeer::GmailTestServer server(options);
    server.add_account(sender_mail, "Me");
    ASSERT_TRUE(server.start());
    testpeer::NewMessage original;
    original.rfc822 = "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: Question\r\n"
                      "Message-ID: <question@example.org>\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nHow?\r\n";
    // The original goes in first because the thread id the server returns is needed for the local
    // draft.
    auto added = server.add_message(sender_mail, original);

    MimeTestEnvironment env;
    auto id = env.write([&](os::Transaction& t) {
        auto d = env.draft(t, "Re: Question", "Like this – grüß dich.");
        d->thread()->set_gmailThreadId(added.thread_id);
        d->set_composerType(static_cast<std::int16_t>(composer_type::reply));
        // Here the id is passed with its angle brackets, and the header read back must carry just
        // one pair.
        d->add_to_inReplyTo(MimeTestEnvironment::message_id(t, "<question@example.org>"));
        d->add_to_references(MimeTestEnvironment::message_id(t, "<question@example.org>"));
        d->add_to_to(MimeTestEnvironment::address(t, "ann@example.org", "Ann"));
        return d->object_id();
    });
    auto message = CVTMimeUtility::gmail_draft_message(*shadow_of(env, id), env.built(id));
    // The thread id can be dereferenced because the draft is a reply. Base64 also keeps the JSON
    // plain ASCII; dump() throws by default on invalid UTF-8.
    nlohmann::json body{{"message", {{"raw", *message.raw}, {"threadId", message.thread_id->text}}}};

    httplib::Client client("127.0.0.1", server.port());
    httplib::Headers headers{{"Authorization", "Bearer " + server.issue_token(sender_mail)}};
    auto created = client.Post("/gmail/v1/users/me/drafts", headers, body.dump(), "application/json");
    // The result is false when no response arrived, so this check must precede any use of status
    // or body.
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 200) << created->body;
    auto draft = nlohmann::json::parse(created->body);
    EXPECT_EQ(draft["message"]["threadId"], added.thread_id);
    auto fetched = client.Get(("/gmail/v1/users/me/drafts/" + draft["id"].get<std::string>() + "?format=full").c_str(), headers);
    ASSERT_TRUE(fetched && fetched->status == 200);
    std::map<std::string, std::string> seen;
    auto stored = nlohmann::json::parse(fetched->body);
    // Names are kept as the server spells them, and a repeated header would leave only its last
    // value. A missing header reads as an empty string below, so the comparison fails instead of
    // throwing.
    for (auto& h : stored["message"]["payload"]["headers"]) seen[h["name"].get<std::string>()] = h["value"].get<std::string>();
    EXPECT_EQ(seen["In-Reply-To"], "<question@example.org>");
    EXPECT_EQ(seen["To"], "Ann <ann@example.org>");
}

}  // namespace
}  // namespace vantor::test
