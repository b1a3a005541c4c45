// The stored records of draft actions, made through the action record creation once the drafts are installed.
#include "Actions/Create/CVTActionCreateDataOperation.h"
#include "DraftsTestEnvironment.h"
#include "Drafts/DraftsInstall.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor::test {
namespace {

// Offers two drafts that differ in their conversation: the reply shares a thread with the message
// it answers, while the new message stands alone in its own.
struct ActionEnvironment : DraftsTestEnvironment {
    os::ObjectID reply_draft, new_draft;
    ActionEnvironment() {
        drafts::install(Services::current());
        auto answered = served(mail_text("From: Ann <ann@example.com>\r\nTo: me@vantor.test\r\nSubject: Plans\r\n"));
        reply_draft = write([&](os::Transaction& t) { return create(t, composer_type::reply, folders["INBOX"], answered)->object_id(); });
        new_draft = write([&](os::Transaction& t) { return create(t, composer_type::new_message, folders["INBOX"])->object_id(); });
    }
    // The records stored for the request, as the action manager asks for them.
    ActionShadows stored(const os::ObjectID& draft, cvt_action_type kind, std::int16_t send_archive, bool with_folder) {
        // A request without a folder stands for an action started while no folder is current,
        // which leaves nothing to archive from.
        auto info = std::make_shared<CVTRunActionInfo>(with_folder ? main_record<CVTFolder>(folders["INBOX"]) : nullptr);
        info->action_type = kind;
        info->draft_info = std::make_shared<CVTLocalMessageInfo>(*main_record<CVTLocalMessage>(draft));
        info->draft_info->send_archive = send_archive;
        auto op = std::make_shared<CVTActionCreateDataOperation>();
        // The operation reads its request from this field, so it has to be set before the
        // operation runs.
        op->info = info;
        run({op}, std::chrono::seconds(60));
        EXPECT_FALSE(op->error()) << op->error()->what();
        // A failed operation gives an empty list. The callers assert its size first, so they stop
        // there instead of reading a first element that does not exist.
        return op->typed_result().value_or(ActionShadows{});
    }
};

TEST(DraftActions, SendAndArchiveOfAConversationIsOneGroup) {
    ActionEnvironment env;
    // The first row meets every condition for a group, and each later row changes one of them: the
    // folder, the draft, the archive flag and the kind of action.
    const struct {
        const char* name;
        // A pointer to the member lets the table name a draft by its role; the id is read from the
        // environment when the row runs.
        os::ObjectID ActionEnvironment::*draft;
        cvt_action_type kind;
        std::int16_t send_archive;
        bool with_folder;
        const char* top_type;
        std::vector<std::string> members;
    } cases[] = {
        {"reply sent and archived", &ActionEnvironment::reply_draft, cvt_action_type::send_draft, 1, true, "action_group",
         {"action_archive", "action_send_draft"}},
        {"without a current folder", &ActionEnvironment::reply_draft, cvt_action_type::send_draft, 1, false, "action_send_draft", {}},
        {"a new message is a thread of one", &ActionEnvironment::new_draft, cvt_action_type::send_draft, 1, true, "action_send_draft", {}},
        {"plain send", &ActionEnvironment::reply_draft, cvt_action_type::send_draft, 0, true, "action_send_draft", {}},
        {"update", &ActionEnvironment::reply_draft, cvt_action_type::update_draft, 1, true, "action_update_draft", {}},
    };
    for (const auto& c : cases) {
        auto shadows = env.stored(env.*c.draft, c.kind, c.send_archive, c.with_folder);
        ASSERT_EQ(shadows.size(), 1u) << c.name;
        env.write([&](os::Transaction& t) {
            // The result holds ids and not records, so the action is fetched again in this
            // transaction.
            auto top = t.fetch_existing<CVTAction>(shadows[0]->action);
            ASSERT_TRUE(top) << c.name;
            EXPECT_EQ(top->action_type(), c.top_type) << c.name;
            EXPECT_EQ(top->action_is_retryable(), 1) << c.name;
            EXPECT_EQ(top->action_account()->mail(), me) << c.name;
            std::vector<std::string> members;
            for (auto& sub : top->sub_actions()) {
                members.push_back(sub->action_type().value_or(""));
                EXPECT_EQ(sub->action_has_parent(), 1);
                // The draft belongs to the sending member. The archive member beside it is not
                // asked for one.
                if (sub->action_type() == "action_send_draft") {
                    EXPECT_EQ(sub->draft()->object_id(), env.*c.draft);
                }
            }
            std::sort(members.begin(), members.end());
            EXPECT_EQ(members, c.members) << c.name;
            // Without a group the top record is the draft action itself and carries the draft and
            // the flag. The update row shows that the flag is stored as 1 even where no archive
            // follows.
            if (c.members.empty()) {
                EXPECT_EQ(top->draft()->object_id(), env.*c.draft) << c.name;
                EXPECT_EQ(top->draft_send_archive(), c.send_archive) << c.name;
            }
        });
    }
}

// A command on conversations first uploads their drafts that never reached Gmail, and only those: the
// command's record waits for the upload's ids.
TEST(DraftActions, ArchivingAConversationUploadsItsNeverUploadedDraftFirst) {
    ActionEnvironment env;
    auto other = env.served(mail_text("From: Bo <bo@example.com>\r\nTo: me@vantor.test\r\nSubject: Other\r\n"));
    // Only the ids leave the transaction; the threads are looked up again for the request below.
    auto [with_draft, without_draft] = env.write([&](os::Transaction& t) {
        return std::pair{t.fetch_existing<CVTLocalMessage>(env.reply_draft)->thread()->object_id(),
                         t.fetch_existing<CVTMessage>(other)->thread()->object_id()};
    });
    auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(env.folders["INBOX"]));
    info->action_type = cvt_action_type::archive;
    // The thread with the draft stands second on purpose of the check: its upload must still come
    // first, so the order of the records cannot simply follow the order of the threads.
    info->threads = std::vector{env.main_record<CVTThread>(without_draft), env.main_record<CVTThread>(with_draft)};
    auto op = std::make_shared<CVTActionCreateDataOperation>();
    op->info = info;
    env.run({op}, std::chrono::seconds(60));
    ASSERT_FALSE(op->error()) << op->error()->what();
    auto shadows = op->typed_result().value_or(ActionShadows{});
    ASSERT_EQ(shadows.size(), 1u);
    env.write([&](os::Transaction& t) {
        auto top = t.fetch_existing<CVTAction>(shadows[0]->action);
        ASSERT_TRUE(top);
        EXPECT_EQ(top->action_type(), "action_group");
        auto subs = top->sub_actions();
        // The members are put in the order of their row numbers, since the check is about which
        // one comes first.
        std::sort(subs.begin(), subs.end(), [](auto& a, auto& b) { return a->row() < b->row(); });
        // Two members for two threads: one upload, because only one thread has a draft, and one
        // archive for both.
        ASSERT_EQ(subs.size(), 2u);
        EXPECT_EQ(subs[0]->action_type(), "action_update_draft");
        EXPECT_EQ(subs[0]->draft()->object_id(), env.reply_draft);
        EXPECT_EQ(subs[1]->action_type(), "action_archive");
        // This mark says that the archive record has to be brought up to date with the upload's
        // ids before it runs.
        EXPECT_EQ(subs[1]->action_needs_update_before_running(), 1);
        EXPECT_EQ(subs[1]->action_threads().size(), 2u);
    });
}

}  // namespace
}  // namespace vantor::test
