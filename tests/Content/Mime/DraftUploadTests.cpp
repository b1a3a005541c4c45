// The store step that builds a draft's message, and the Gmail message a draft is uploaded as.
#include "Content/Mime/CVTCreateMimeDataOperation.h"
#include "MimeTestEnvironment.h"
#include "Platform/Google/Base64Url.h"
#include "Store/Shadows/CVTLocalMessageShadow.h"

namespace vantor::test {
namespace {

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
        EXPECT_EQ(base64url_decode(*message.raw), bytes);
        EXPECT_EQ(message.thread_id.has_value(), row.threaded) << static_cast<int>(row.type);
        if (row.threaded) {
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
