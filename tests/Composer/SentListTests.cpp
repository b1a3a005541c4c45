// A message sent from a composer shows in the lists open in the main window as soon as the send is done: in
// Sent, in the unified Sent, and (for a reply) in the row of its conversation in a label's list, though the
// reply itself carries no label but Sent. Each time a refresh of Sent that the user asked for has read Gmail
// just before the send and answers only after it: the send's own refresh of Sent is then skipped, and the
// older answer must not take the sent message away again. The send's fetch of the sent conversation is answered
// only once the list has drawn what the send changed before it (a reply's draft gone from its thread's row): the
// conversation then comes to a row already drawn, as on a slow network. No refresh cycle runs here.
#include <atomic>
#include <thread>

#include "Actions/Manager/CVTActionManager.h"
#include "ComposerWindowsFixture.h"
#include "DrawnLayers.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"

namespace vantor::test {
namespace {

struct SentListCase {
    const char* name;
    bool reply;            // a reply to "Plans", else a new message "Lunch"
    bool unified;          // the list is the unified account's Sent
    bool label;            // the list is the user label "Work", which "Plans" carries out of the inbox
    const char* held;      // a row the list draws while the sent conversation is on its way
    const char* expected;  // the row the list draws once the send is done: its subject and [count]
};

void PrintTo(const SentListCase& c, std::ostream* os) { *os << c.name; }

class SentLists : public ComposerWindows, public ::testing::WithParamInterface<SentListCase> {
protected:
    OperationQueue user_refreshes{"user_refreshes", 1};
    std::atomic<bool> listed{false}, release{false};
    std::atomic<bool> conversation_asked{false}, conversation_release{false};

    void TearDown() override {
        release = true;
        release.notify_all();
        conversation_release = true;
        conversation_release.notify_all();
        sync_peer().clear_faults();
        user_refreshes.wait_until_all_finished();
        ComposerWindows::TearDown();
    }

    std::shared_ptr<CVTMultiRefreshFolderOperation> folder_refresh(const std::string& label_id) {
        auto op = make_op<CVTMultiRefreshFolderOperation>();
        op->multiple_refresh_info =
            CVTMultipleRefreshInfo::init(env.folder_shadow(account, label_id), std::nullopt, nullptr, nullptr, false, false);
        return op;
    }
    // The labels, then the folders of these labels read into the store as a refresh leaves them.
    void refresh(const std::vector<std::string>& label_ids) {
        auto labels = make_op<CVTListMultipleFoldersOperation>();
        env.run({labels}, 60s);
        ASSERT_FALSE(labels->error()) << labels->error()->text();
        for (const auto& label : label_ids) {
            auto op = folder_refresh(label);
            env.run({op}, 60s);
            ASSERT_FALSE(op->error()) << op->error()->text();
        }
    }
    // The next GET of a path matching this waits at the test server, once there (`asked`), until `let_go` is set.
    static testpeer::Fault held_get(const std::string& path_regex, std::atomic<bool>& asked, std::atomic<bool>& let_go) {
        testpeer::Fault hold;
        hold.path_regex = path_regex;
        hold.method = "GET";
        hold.times = 1;
        hold.on_applied = [&asked, &let_go] {
            asked = true;
            let_go.wait(false);
        };
        return hold;
    }
    // The user's refresh of Sent, whose listing of Gmail's threads answers only once release is set.
    void start_held_refresh_of_sent() {
        // The listing alone: a fetch of one thread (/threads/<id>) the composer or the send makes meanwhile
        // must not be the call held.
        sync_peer().inject_fault(held_get("^/gmail/v1/users/me/threads$", listed, release));
        user_refreshes.add_operation(folder_refresh("SENT"));
        ASSERT_TRUE(main_queue::spin_until([&] { return listed.load(); }, 60s)) << "the refresh listed nothing";
    }
    // The first fetch of one thread after drafts.send (the send's fetch of its conversation) answers only once
    // conversation_release is set.
    void hold_sent_conversation() {
        testpeer::Fault sent;
        sent.path_prefix = "/gmail/v1/users/me/drafts/send";
        sent.method = "POST";
        sent.times = 1;
        sent.on_applied = [this] {
            sync_peer().inject_fault(held_get("^/gmail/v1/users/me/threads/[^/]+$", conversation_asked, conversation_release));
        };
        sync_peer().inject_fault(sent);
    }

    // The rows the list draws, from the top: each row's drawn subject, and its drawn thread count in brackets.
    std::vector<std::string> shown_rows() {
        auto& table = *main->message_view_controller->get_table_view();
        std::map<int, std::string> subjects, counts;
        for (auto& drawn : drawn_layers(table, table.bounds())) {
            auto* parent = drawn.layer->superlayer();
            if (drawn.text.empty() || !parent) continue;
            int band = int(std::floor((drawn.rect.mid_y() + table.scroll_view->scroll_offset().y) / table.row_height));
            if (parent->name() == "subject_label") subjects[band] += drawn.text;
            if (parent->name() == "thread_label") counts[band] += drawn.text;
        }
        std::vector<std::string> rows;
        for (auto& [band, subject] : subjects) rows.push_back(subject + (counts[band].empty() ? "" : " [" + counts[band] + "]"));
        return rows;
    }
    bool shows(const std::string& row) {
        auto rows = shown_rows();
        return std::ranges::find(rows, row) != rows.end();
    }
    // Once the commits made so far have reached the list (the main queue runs them before this) and its rows
    // stand still.
    void wait_until_list_settles() {
        auto settled = std::make_shared<std::atomic<bool>>(false);
        main_queue::async([settled] { *settled = true; });
        auto& table = *main->message_view_controller->get_table_view();
        ASSERT_TRUE(main_queue::spin_until([&] { return *settled && !table.is_animating_batches(); }, 30s));
    }
};

TEST_P(SentLists, TheSentMessageShowsInTheOpenListOnceTheSendIsDone) {
    const auto& c = GetParam();
    Services::current().hooks<DraftSendSettings>().send_delay_seconds = 0.2;
    std::string name = "sent-" + std::string(c.name);
    testpeer::NewMessage earlier;
    earlier.rfc822 = "From: me <" + name + "@vantor.test>\r\nTo: Dora <dora@example.com>\r\nSubject: Earlier\r\n"
                     "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbefore\r\n";
    earlier.label_ids = {"SENT"};
    earlier.internal_date_ms = 1764460800000;
    more = {earlier};
    mailbox(name);
    std::string list_label = "SENT";
    if (c.label) {
        // Filed under Work and archived: no refresh of the inbox brings the reply either.
        auto& peer = sync_peer();
        list_label = peer.create_label(mail, "Work");
        peer.modify_labels(mail, peer.message_ids(mail).front(), {list_label}, {"INBOX"});
    }
    refresh({"INBOX", "SENT", list_label});
    open_list(c.unified ? env.unified() : account, list_label);
    ASSERT_FALSE(shows(c.expected)) << testing::PrintToString(shown_rows());

    auto composer = press_for_composer(c.reply ? GDK_KEY_r : GDK_KEY_c);
    ASSERT_TRUE(composer);
    if (c.reply) {
        type_body(composer, "sounds good", false);
    } else {
        add_recipient(composer, "carl@example.com");
        type_subject(composer, "Lunch");
        type_body(composer, "see you");
    }
    start_held_refresh_of_sent();
    hold_sent_conversation();
    auto& web = composer->editor_view_controller()->web_view_controller()->composer_wk_view()->widget();
    ASSERT_TRUE(main_queue::spin_until([&] { return web.has_focus(); }, 10s));
    RealInput(GTK_WIDGET(web.gobj())).key(GDK_KEY_Return, GDK_CONTROL_MASK);
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->composers.empty(); }, 60s)) << "Control+Return sent nothing";
    ASSERT_TRUE(main_queue::spin_until([&] { return conversation_asked.load(); }, 60s)) << "the send fetched no conversation";
    // What the send stored before the fetch (the reply's draft leaving its thread) is drawn first.
    EXPECT_TRUE(main_queue::spin_until([&] { return shows(c.held); }, 30s)) << testing::PrintToString(shown_rows());
    wait_until_list_settles();
    EXPECT_FALSE(shows(c.expected)) << "drawn before its conversation came: " << testing::PrintToString(shown_rows());
    conversation_release = true;
    conversation_release.notify_all();
    auto& sends = CVTActionManager::shared().sender_queue;
    ASSERT_TRUE(main_queue::spin_until([&] { return server_messages("SENT").size() == 2 && sends.operation_count() == 0; }, 60s))
        << "the send never ended";

    EXPECT_TRUE(main_queue::spin_until([&] { return shows(c.expected); }, 30s))
        << "the list still draws " << testing::PrintToString(shown_rows());
    release = true;
    release.notify_all();
    ASSERT_TRUE(main_queue::spin_until([&] { return user_refreshes.operation_count() == 0; }, 60s));
    wait_until_list_settles();
    EXPECT_TRUE(shows(c.expected)) << "the older listing took it away: " << testing::PrintToString(shown_rows());
}

INSTANTIATE_TEST_SUITE_P(Lists, SentLists,
                         ::testing::Values(SentListCase{"sent", false, false, false, "Earlier", "Lunch"},
                                           SentListCase{"unified", false, true, false, "Earlier", "Lunch"},
                                           SentListCase{"label", true, false, true, "Plans", "Plans [2]"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantor::test
