// A send whose process is killed at each step of its chain, or whose drafts.send Gmail carried out without an
// answer, then started again on the same store with the reset and the retry round: the recipients get the
// message once with the latest saved text, no draft is left on Gmail or in the store, every action is done
// and the store file is sound.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../Actions/ChildProcess.h"
#include "DraftGmailFixture.h"

namespace vantor::test {
namespace {

class SendCrash : public DraftGmail {
protected:
    void hand_store_over() {
        CVTAccountManager::shared()->my_selected_folder = nullptr;
        test::hand_store_over(env);
    }
    void take_store_back() {
        test::take_store_back(env);
        CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(folder("INBOX"));
    }
    int sends() { return static_cast<int>(std::ranges::count(calls("/drafts/send"), "POST /gmail/v1/users/me/drafts/send")); }
};

TEST_F(SendCrash, KilledAtEachStepOrUnansweredTheMessageGoesOnceWithTheLatestText) {
    enum class Cut {
        records_written,   // stopped once the action's records are stored
        in_delay,          // stopped as the send delay starts
        upload_left,       // killed as drafts.create or drafts.update arrives, which Gmail never carries out
        upload_answered,   // killed once Gmail carried the upload out, before its answer
        send_arrived,      // killed as drafts.send arrives, which Gmail never carries out
        send_made,         // killed once Gmail sent the message, before its answer
        closing_stored,    // stopped once the closing step stored the outcome
        send_dropped,      // Gmail sends and drops the connection; the client lives on
        send_failed,       // Gmail sends and answers 500; the client lives on
    };
    struct Case {
        const char* name;
        Cut cut;
        bool uploaded_before;  // the draft went to Gmail with an older text before the send
        int sends;             // drafts.send calls, the cut one included
    } cases[] = {
        {"after the records", Cut::records_written, true, 1},
        {"during the delay", Cut::in_delay, true, 1},
        {"as the update left", Cut::upload_left, true, 1},
        {"as the create left", Cut::upload_left, false, 1},
        {"after Gmail made the update", Cut::upload_answered, true, 1},
        {"after Gmail made the create", Cut::upload_answered, false, 1},
        {"as drafts.send arrived", Cut::send_arrived, true, 2},
        {"after Gmail sent", Cut::send_made, true, 1},
        {"after the closing step's store update", Cut::closing_stored, true, 1},
        {"send made, connection dropped", Cut::send_dropped, true, 1},
        {"send made, answered 500", Cut::send_failed, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = draft("older text");
        if (c.uploaded_before) {
            ASSERT_FALSE(command(cvt_action_type::update_draft, id));
        }
        edit(id, "latest text");
        auto rfc_id = message_id(id);
        auto issued = sync_peer().issue_tokens(mail);
        sync_peer().clear_requests();
        std::vector<std::string> common{"--store", env.database_file().string(), "--server", sync_peer().base_url(),
                                        "--mail", mail, "--access", issued.access_token, "--refresh", issued.refresh_token};
        hand_store_over();
        {
            auto arguments = common;
            arguments.insert(arguments.end(), {"--delay", c.cut == Cut::in_delay ? "60" : "0.2"});
            if (c.cut == Cut::records_written) arguments.insert(arguments.end(), {"--stop-at", "records"});
            if (c.cut == Cut::in_delay) arguments.insert(arguments.end(), {"--stop-at", "delay"});
            if (c.cut == Cut::closing_stored) arguments.insert(arguments.end(), {"--stop-at", "stored"});
            std::atomic<ChildProcess*> target{nullptr};
            auto kill_child = [&target] {
                if (auto* running = target.load()) running->kill_now();
            };
            testpeer::Fault cut;
            cut.times = 1;
            cut.method = "POST";
            cut.path_prefix = "/gmail/v1/users/me/drafts/send";
            if (c.cut == Cut::upload_left || c.cut == Cut::upload_answered) {
                cut.path_regex = "^/gmail/v1/users/me/drafts(/r[0-9]+)?$";
                cut.method = c.uploaded_before ? "PUT" : "POST";
            }
            switch (c.cut) {
                case Cut::upload_left:
                case Cut::send_arrived:
                    cut.on_arrival = kill_child;
                    cut.drop_connection = true;
                    break;
                case Cut::upload_answered:
                case Cut::send_made: cut.on_applied = kill_child; break;
                case Cut::send_dropped:
                    cut.after_call = true;
                    cut.drop_connection = true;
                    break;
                case Cut::send_failed:
                    cut.after_call = true;
                    cut.status = 500;
                    break;
                default: break;
            }
            if (cut.on_arrival || cut.on_applied || cut.after_call) sync_peer().inject_fault(cut);
            ChildProcess child(VANTOR_SEND_CRASH_CHILD, arguments);
            target = &child;
            switch (c.cut) {
                case Cut::records_written:
                case Cut::in_delay:
                case Cut::closing_stored:
                    ASSERT_TRUE(child.stopped());
                    child.kill_now();
                    break;
                case Cut::send_dropped:
                case Cut::send_failed: EXPECT_EQ(child.exit_code(), 0); break;
                default: ASSERT_TRUE(main_queue::spin_until([&] { return child.killed(); }, 60s));
            }
            EXPECT_TRUE(child.killed() || c.cut == Cut::send_dropped || c.cut == Cut::send_failed);
            target = nullptr;
            sync_peer().clear_faults();
        }
        {
            auto arguments = common;
            arguments.insert(arguments.end(), {"--retry", "1", "--delay", "0.2"});
            ChildProcess again(VANTOR_SEND_CRASH_CHILD, arguments);
            EXPECT_EQ(again.exit_code(), 0);
        }
        take_store_back();

        auto unsettled = env.write([&](os::Transaction& t) {
            std::vector<std::string> open;
            for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
                if (a->action_run_state() != static_cast<std::int16_t>(cvt_action_run_state::done)) {
                    open.push_back(a->action_type().value_or("") + " " + std::to_string(a->action_run_state()));
                }
            }
            return open;
        });
        auto asked = calls("/gmail/");
        std::string log;
        for (const auto& call : asked) log += "\n  " + call;
        EXPECT_EQ(unsettled, std::vector<std::string>{}) << log;
        EXPECT_EQ(sends(), c.sends) << log;
        auto sent = gmail_with(rfc_id, "SENT");
        ASSERT_EQ(sent.size(), 1u) << "sent " << sent.size() << " times after" << log;
        EXPECT_NE(snippet(sent[0]).find("latest text"), std::string::npos) << snippet(sent[0]);
        EXPECT_TRUE(gmail_drafts().is_null()) << gmail_drafts().dump();
        EXPECT_FALSE(stored(id)) << "the local draft stays";

        EXPECT_EQ(integrity_of(env.database_file()), "ok");
    }
}

// A draft upload whose process is killed once Gmail made the draft, before its answer came back: after the
// restart the retry round finds that draft by its Message-ID and updates it, so Gmail holds one draft with the
// latest text, the one the store names.
TEST_F(SendCrash, AnUploadKilledAfterGmailMadeTheDraftLeavesOneDraftAfterTheRestart) {
    auto id = draft("older text");
    auto issued = sync_peer().issue_tokens(mail);
    std::vector<std::string> common{"--store", env.database_file().string(), "--server", sync_peer().base_url(),
                                    "--mail", mail, "--access", issued.access_token, "--refresh", issued.refresh_token};
    hand_store_over();
    {
        std::atomic<ChildProcess*> target{nullptr};
        testpeer::Fault cut;
        cut.times = 1;
        cut.method = "POST";
        cut.path_regex = "^/gmail/v1/users/me/drafts$";
        cut.on_applied = [&target] {
            if (auto* running = target.load()) running->kill_now();
        };
        sync_peer().inject_fault(cut);
        auto arguments = common;
        arguments.insert(arguments.end(), {"--action", "update"});
        ChildProcess child(VANTOR_SEND_CRASH_CHILD, arguments);
        target = &child;
        ASSERT_TRUE(main_queue::spin_until([&] { return child.killed(); }, 60s)) << "Gmail never made the draft";
        target = nullptr;
        sync_peer().clear_faults();
    }
    take_store_back();
    ASSERT_EQ(gmail_drafts().size(), 1u) << "the killed upload made no draft";
    edit(id, "latest text");
    hand_store_over();
    {
        auto arguments = common;
        arguments.insert(arguments.end(), {"--retry", "1"});
        ChildProcess again(VANTOR_SEND_CRASH_CHILD, arguments);
        EXPECT_EQ(again.exit_code(), 0);
    }
    take_store_back();

    // The account has no other draft: every one listed carries the Message-ID.
    auto drafts = gmail_drafts();
    ASSERT_EQ(drafts.size(), 1u) << drafts.dump();
    auto text = snippet(drafts[0]["message"]["id"]);
    EXPECT_NE(text.find("latest text"), std::string::npos) << text;
    // The restart's upload hands the draft over to Drafts' refresh; a local record left names that draft.
    if (auto local = stored(id)) {
        EXPECT_EQ(local->draft_gmailMessageId().value_or(""), drafts[0]["id"].get<std::string>());
    }
    auto unsettled = env.write([&](os::Transaction& t) {
        std::vector<std::string> open;
        for (auto& a : t.fetch_existing<CVTAccount>(account)->actions())
            if (a->action_run_state() != static_cast<std::int16_t>(cvt_action_run_state::done)) open.push_back(a->action_type().value_or(""));
        return open;
    });
    EXPECT_EQ(unsettled, std::vector<std::string>{});
    EXPECT_EQ(integrity_of(env.database_file()), "ok");
}

}  // namespace
}  // namespace vantor::test
