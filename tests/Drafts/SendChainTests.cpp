// The send chain against the Gmail test server: announced, delayed (and cancellable), the latest text
// uploaded and sent once, the local draft cleaned up; a failure keeps the draft and never sends an older text.
#include "Accounts/Aliases/CVTAliasListOperations.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Store/Model/CVTContact.h"
#include "Store/Queries/CVTContactQueryUtility.h"
#include "Core/Singletons/CVTPreferenceData.h"
#include "DraftGmailFixture.h"
#include "Platform/Google/Base64Url.h"
#include "Platform/ObjectStore/StoreError.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTLocalAttachment.h"
#include "Store/Model/CVTThreadSort.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"

#include <filesystem>
#include <thread>

namespace vantor::test {
namespace {

// Records are compared by the plain 16-bit number of their run state, so the enum value is cast
// here once instead of in each expectation.
constexpr auto raw_state = [](cvt_action_run_state s) { return static_cast<std::int16_t>(s); };

// The body of the message's part of that type as Gmail hands it out, line ends as "\n".
std::string part_text(const nlohmann::json& part, const std::string& type) {
    // A part is checked before its children. Data that does not decode becomes "?", which keeps it
    // apart from an empty body and shows up in the failure text. A matching part must have a body
    // object, since it is read without a check.
    if (part.value("mimeType", "") == type) {
        auto text = base64url_decode(part["body"].value("data", "")).value_or("?");
        std::erase(text, '\r');
        return text;
    }
    // Goes depth first and takes the first non-empty hit, so a matching part with an empty body
    // does not end the search among its siblings. Empty text comes back when nothing matches.
    for (const auto& child : part.value("parts", nlohmann::json::array()))
        if (auto text = part_text(child, type); !text.empty()) return text;
    return {};
}

TEST_F(DraftGmail, SendGoesOnceWithTheLatestTextThenCleansUpAndRefreshesInboxBeforeDrafts) {
    auto id = draft("older text");
    // This first upload gives the draft its Gmail id. The edit after it makes the local text newer
    // than Gmail's copy, so a send that skipped the upload would deliver "older text".
    ASSERT_FALSE(command(cvt_action_type::update_draft, id));
    auto gmail_id = *stored(id)->draft_gmailMessageId();
    edit(id, "latest text");
    // Taken while the local draft still exists: a finished send removes it, and the sent message
    // is looked up on Gmail by this value.
    auto rfc_id = message_id(id);
    // Emptied first, so that the sender found there afterwards can only have been written by this
    // send.
    CVTPreferenceData::shared().remove_value("pref_last_sender");
    // Drops the requests of the first upload, so the exact list compared below holds the send's
    // own calls.
    sync_peer().clear_requests();

    ASSERT_FALSE(command(cvt_action_type::send_draft, id));

    // The whole list is compared, so a second upload, a newly created draft or a repeated send
    // would fail here, as would a send that came ahead of its upload.
    EXPECT_EQ(settled_calls(), (std::vector<std::string>{"PUT /gmail/v1/users/me/drafts/" + gmail_id,
                                                 "POST /gmail/v1/users/me/drafts/send"}));
    auto sent = gmail_with(rfc_id, "SENT");
    ASSERT_EQ(sent.size(), 1u) << "sent " << sent.size() << " times";
    EXPECT_NE(snippet(sent[0]).find("latest text"), std::string::npos) << snippet(sent[0]);
    EXPECT_TRUE(gmail_drafts().is_null());
    EXPECT_FALSE(stored(id)) << "the local draft stays";
    EXPECT_EQ(CVTPreferenceData::shared().get_value("pref_last_sender"), PreferenceValue(std::string(mail)));
    EXPECT_EQ(action("action_send_draft")->action_run_state(), raw_state(cvt_action_run_state::done));

    // The label searches are given the send's position, because a read of INBOX or DRAFT made
    // before the send says nothing about the refresh after it.
    auto send = call_index("/drafts/send");
    auto inbox = call_index("/labels/INBOX", send);
    auto drafts = call_index("/labels/DRAFT", send);
    EXPECT_GT(inbox, send);
    EXPECT_GT(drafts, inbox) << "Drafts refreshed before the Inbox";

    // Announcements are recorded under this mutex, so the list is read under it too.
    std::lock_guard lock(heard_mutex);
    std::vector<std::string> names;
    for (auto& [name, shadow] : heard) {
        names.push_back(name);
        ASSERT_TRUE(shadow) << name << " without its action";
        EXPECT_EQ(shadow->act_type, "action_send_draft");
        // Compares pointers, not contents: the announcements of one send must carry the same
        // snapshot object, because a listener reaches the running operation through it.
        EXPECT_EQ(shadow, heard.front().second) << "another action's snapshot";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"START_SEND_DELAY_MAIL_NOTY", "START_SENDING_MAIL_NOTY",
                                                "END_SENDING_MAIL_NOTY", "END_SENDING_MAIL_NOTY"}));
}

TEST_F(DraftGmail, ACancelledSendLeavesTheDraftUnsentAndEditable) {
    // A minute of delay leaves ample time for the cancel, which is queued as soon as the delay is
    // announced, to arrive before anything is uploaded.
    Services::current().hooks<DraftSendSettings>().send_delay_seconds = 60;
    auto id = draft("do not send");
    // The banner's cancel, a click on the main thread: the snapshot the announcement carries reaches the send.
    auto& sends = ObjectNotifications<CVTActionShadow>::default_center();
    auto token = sends.add_observer("START_SEND_DELAY_MAIL_NOTY", [](const std::string&, const auto& shadow) {
        ASSERT_TRUE(shadow);
        // The queued block holds its own copy of the snapshot, which keeps it alive until the
        // block runs. The operation is held only weakly, so it has to be locked and may already be
        // gone.
        main_queue::async([shadow] {
            if (auto running = shadow->related_operation.lock()) running->cancel();
        });
    });
    command(cvt_action_type::send_draft, id);
    // The notification center is shared, so an observer left behind would also cancel the sends of
    // later tests.
    sends.remove_observer(token);

    // Not even the upload may have started: a cancel in the delay leaves Gmail without a single
    // request.
    EXPECT_TRUE(calls().empty());
    auto kept = stored(id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->local_deleted_draft(), 0);
    EXPECT_TRUE(CVTMessageUtility::has_folder_of_type(*kept, folder_type::draft));
    EXPECT_TRUE(gmail_with(message_id(id), "SENT").empty());
    // The record's state and the closing announcement may settle after command() has returned, so
    // both are awaited before they are compared.
    EXPECT_TRUE(main_queue::spin_until([&] { return action("action_send_draft")->action_run_state() == raw_state(cvt_action_run_state::canceled); }, 60s));
    EXPECT_TRUE(main_queue::spin_until([&] { return heard_names().size() >= 2; }, 60s));
    // START_SENDING_MAIL_NOTY must be absent, since the send did not get past its delay, yet the
    // end is still announced.
    EXPECT_EQ(heard_names(), (std::vector<std::string>{"START_SEND_DELAY_MAIL_NOTY", "END_SENDING_MAIL_NOTY"}));
}

TEST_F(DraftGmail, AFailedUploadStopsTheSendAndKeepsTheDraft) {
    auto id = draft("older text");
    ASSERT_FALSE(command(cvt_action_type::update_draft, id));
    auto gmail_id = *stored(id)->draft_gmailMessageId();
    edit(id, "latest text");
    // Only the upload of this draft is refused. Gmail still holds "older text" under the same id,
    // so a send that went on regardless would succeed with the wrong text.
    testpeer::Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/drafts/" + gmail_id;
    fault.method = "PUT";
    fault.status = 400;
    sync_peer().inject_fault(fault);
    sync_peer().clear_requests();

    command(cvt_action_type::send_draft, id);

    EXPECT_EQ(settled_calls(), std::vector<std::string>{"PUT /gmail/v1/users/me/drafts/" + gmail_id}) << "sent after a failed upload";
    EXPECT_TRUE(gmail_with(message_id(id), "SENT").empty());
    ASSERT_TRUE(stored(id));
    // The link to Gmail's copy must survive the failure, so that the local draft still belongs to
    // the draft already there.
    EXPECT_EQ(stored(id)->draft_gmailMessageId(), gmail_id);
    auto record = action("action_send_draft");
    EXPECT_EQ(record->action_run_state(), raw_state(cvt_action_run_state::failed));
    EXPECT_TRUE(record->action_error());
    // A failed send must close with the end announcement too, just as a finished or cancelled one
    // does.
    EXPECT_EQ(heard_names().back(), "END_SENDING_MAIL_NOTY");
}

// A file the user attached that vanished before the send: nothing goes, the draft stays, the error names it.
TEST_F(DraftGmail, AnAttachmentWhoseFileVanishedStopsTheSendAndIsNamed) {
    auto id = draft("see the report");
    // The attachment's record stays while its file goes, so the loss shows only when the send
    // needs the file. std::filesystem::remove returns false for a missing file instead of
    // throwing, so the step holds whether or not a file was there.
    env.write([&](os::Transaction& t) {
        auto attached = t.create<CVTLocalAttachment>();
        attached->set_name("quarterly report.pdf");
        attached->set_external(1);
        attached->set_message(t.fetch_existing<CVTLocalMessage>(id));
        std::filesystem::remove(CVTPathUtility::attachment_path(*attached));
    });
    sync_peer().clear_requests();
    // What the window in front shows the user.
    std::mutex shown_mutex;
    std::vector<std::string> shown;
    // The error may be reported on another thread than the one waiting below, hence the mutex
    // around the shown texts.
    CVTAccountsHooks::shared().show_error = [&](const CVTError& error) {
        std::lock_guard lock(shown_mutex);
        shown.push_back(error.localized_description());
    };

    command(cvt_action_type::send_draft, id);

    EXPECT_TRUE(main_queue::spin_until([&] {
        std::lock_guard lock(shown_mutex);
        return !shown.empty();
    }, 60s)) << "the user was not told";
    {
        // Exactly one message: a failure reported by more than one step of the chain would tell
        // the user twice. The inner scope gives the lock back before the calls that follow.
        std::lock_guard lock(shown_mutex);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("quarterly report.pdf"), std::string::npos) << shown[0];
    }
    CVTAccountsHooks::shared().show_error = nullptr;
    // Only drafts.send is ruled out here; other requests made before the missing file was noticed
    // are allowed.
    for (const auto& call : calls()) EXPECT_FALSE(call.ends_with("/drafts/send")) << call;
    EXPECT_TRUE(gmail_with(message_id(id), "SENT").empty());
    ASSERT_TRUE(stored(id)) << "the draft went";
    EXPECT_EQ(stored(id)->local_deleted_draft(), 0);
    auto record = action("action_send_draft");
    EXPECT_EQ(record->action_run_state(), raw_state(cvt_action_run_state::failed));
    // The record must name the file as well as the window, so the reason can still be read from
    // the stored action.
    EXPECT_NE(record->action_error().value_or("").find("quarterly report.pdf"), std::string::npos)
        << record->action_error().value_or("no error");
}

// The banner's cancel while Gmail carries out drafts.send: Gmail was asked, so the cancel is refused and the
// send settles as sent.
TEST_F(DraftGmail, ACancelOnceDraftsSendIsAskedIsRefusedAndTheSendSettlesAsSent) {
    auto id = draft("asked already");
    auto rfc_id = message_id(id);
    std::shared_ptr<CVTActionShadow> sending;
    // Atomic because the flags are set in callbacks and read elsewhere: the hook below polls
    // clicked while the main queue sets it.
    std::atomic<bool> asked{false}, clicked{false};
    auto& sends = ObjectNotifications<CVTActionShadow>::default_center();
    auto tokens = {sends.add_observer("START_SEND_DELAY_MAIL_NOTY",
                                      [&](const std::string&, const auto& shadow) { sending = shadow; }),
                   sends.add_observer("SEND_ASKED_MAIL_NOTY", [&](const std::string&, const auto&) { asked = true; })};
    testpeer::Fault fault;
    // No status is set, as this fault is there for its hook, which runs between Gmail's making the
    // send and the answer to it.
    fault.path_prefix = "/gmail/v1/users/me/drafts/send";
    // Gmail has made the send; the click comes before its answer.
    fault.on_applied = [&] {
        main_queue::async([&] {
            if (auto running = sending ? sending->related_operation.lock() : nullptr) running->cancel();
            // Set whether or not there was an operation to cancel, so the waiting hook is released
            // either way.
            clicked = true;
        });
        // Holds the answer back until the click has run, for at most 500 waits of 10 ms, about 5
        // seconds. If the click does not come, the test goes on and fails on clicked instead of
        // hanging.
        for (int i = 0; i < 500 && !clicked; ++i) std::this_thread::sleep_for(10ms);
    };
    sync_peer().inject_fault(fault);

    auto error = command(cvt_action_type::send_draft, id);
    for (auto token : tokens) sends.remove_observer(token);

    EXPECT_TRUE(clicked);
    EXPECT_TRUE(asked) << "drafts.send was not announced";
    // The streamed text is evaluated only when the expectation fails, so error->text() is not
    // reached when there is no error.
    EXPECT_FALSE(error) << error->text();
    EXPECT_EQ(gmail_with(rfc_id, "SENT").size(), 1u);
    EXPECT_EQ(action("action_send_draft")->action_run_state(), raw_state(cvt_action_run_state::done));
    EXPECT_FALSE(stored(id)) << "the local draft of a message that went stays";
}

// Send and archive cancelled in its delay: the message is not sent and its conversation stays in the inbox.
TEST_F(DraftGmail, ACancelledSendAndArchiveArchivesNothing) {
    // The long delay again, so that the cancel arrives while neither the send nor the archive has
    // begun.
    Services::current().hooks<DraftSendSettings>().send_delay_seconds = 60;
    auto id = draft("never mind", composer_type::reply);
    auto inbox = folder("INBOX");
    // Ids leave the transaction instead of records: the object id for the local check at the end,
    // the Gmail thread id for asking the server.
    auto [thread, gmail_thread] = env.write([&](os::Transaction& t) {
        auto answered = t.fetch_existing<CVTFolder>(inbox)->messages().front()->thread();
        return std::pair{answered->object_id(), answered->gmailThreadId().value_or("")};
    });
    auto& sends = ObjectNotifications<CVTActionShadow>::default_center();
    auto token = sends.add_observer("START_SEND_DELAY_MAIL_NOTY", [](const std::string&, const auto& shadow) {
        main_queue::async([shadow] {
            if (auto running = shadow->related_operation.lock()) running->cancel();
        });
    });
    sync_peer().clear_requests();
    // The extra arguments 0, 1 make this a send and archive; a plain send is called without them.
    command(cvt_action_type::send_draft, id, 0, 1);
    sends.remove_observer(token);

    // An archive would reach Gmail as a label change through /modify. front() runs only if the
    // expectation fails, when the list has an element.
    EXPECT_TRUE(calls("/modify").empty()) << calls("/modify").front();
    // Held in a local: a range over a part of a temporary would outlive the temporary.
    auto thread_on_gmail = env.peer_call(mail, "GET", "/threads/" + gmail_thread);
    for (const auto& m : thread_on_gmail["messages"]) {
        auto labels = m.value("labelIds", nlohmann::json::array());
        EXPECT_NE(std::find(labels.begin(), labels.end(), "INBOX"), labels.end()) << "archived on Gmail";
    }
    EXPECT_TRUE(gmail_with(message_id(id), "SENT").empty());
    // The archive has its own record, which may settle later than the send's. It is checked for
    // existence first, because the wait can begin before it can be found.
    EXPECT_TRUE(main_queue::spin_until([&] {
        auto archive = action("action_archive");
        return archive && archive->action_run_state() == raw_state(cvt_action_run_state::canceled);
    }, 60s)) << "the archive was not cancelled with its send";
    // A cancelled archive must be closed for good. The failed send further down is expected to
    // have 0 here, as that one is to run again.
    EXPECT_EQ(action("action_archive")->action_no_run(), 1) << "the archive may still run";
    // The local side of the same rule: rows taken out of the lists ahead of the archive must be
    // back, in whichever folder they belong to.
    env.write([&](os::Transaction& t) {
        for (auto& row : t.fetch_existing<CVTThread>(thread)->sort_threads()) {
            EXPECT_EQ(row->action_removed(), 0) << "a row of the conversation stays hidden";
        }
    });
}

// Send and archive in a conversation that holds another draft: Gmail takes no labels on a draft, so the
// archive reaches the conversation's other messages and the other draft stays a draft with its text.
TEST_F(DraftGmail, SendAndArchiveBesideAnotherDraftArchivesTheRestAndLeavesThatDraft) {
    auto other = draft("still thinking", composer_type::reply);
    // The other draft has to be on Gmail before the send, otherwise the conversation there would
    // hold no draft for the archive to pass over.
    ASSERT_FALSE(command(cvt_action_type::update_draft, other));
    auto other_draft = stored(other)->draft_gmailMessageId().value_or("");
    ASSERT_FALSE(other_draft.empty());
    // A Gmail draft and the message inside it have different ids. Labels and snippets are read by
    // message id, so it is looked up through the draft.
    auto other_gmail = env.peer_call(mail, "GET", "/drafts/" + other_draft)["message"].value("id", "");
    auto inbox = folder("INBOX");
    // Read before the send, since the archive takes the answered message out of the Inbox it is
    // found through.
    auto [answered, gmail_thread, thread] = env.write([&](os::Transaction& t) {
        auto message = t.fetch_existing<CVTFolder>(inbox)->messages().front();
        return std::tuple{message->gmailMessageId().value_or(""), message->thread()->gmailThreadId().value_or(""),
                          message->thread()->object_id()};
    });
    auto id = draft("the reply", composer_type::reply);
    auto rfc_id = message_id(id);

    auto error = command(cvt_action_type::send_draft, id, 0, 1);

    EXPECT_FALSE(error) << error->text();
    EXPECT_EQ(gmail_with(rfc_id, "SENT").size(), 1u);
    // Accepts failed as well as done, so a failed archive ends the wait at once and the next
    // expectation prints its error instead of a timeout. The predicate dereferences the record,
    // which is why its existence is asserted first.
    auto settled = [&] {
        auto state = action("action_archive")->action_run_state();
        return state == raw_state(cvt_action_run_state::done) || state == raw_state(cvt_action_run_state::failed);
    };
    ASSERT_TRUE(action("action_archive"));
    ASSERT_TRUE(main_queue::spin_until(settled, 60s));
    EXPECT_EQ(action("action_archive")->action_run_state(), raw_state(cvt_action_run_state::done))
        << action("action_archive")->action_error().value_or("");
    // A message without labelIds yields an empty array, so the label checks can treat "no labels"
    // like any other list.
    auto labels_of = [&](const std::string& gmail_id) {
        return env.peer_call(mail, "GET", "/messages/" + gmail_id + "?format=minimal").value("labelIds", nlohmann::json::array());
    };
    auto has = [](const nlohmann::json& labels, const char* label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    EXPECT_FALSE(has(labels_of(answered), "INBOX")) << "the answered message stayed in the inbox";
    auto kept = labels_of(other_gmail);
    EXPECT_TRUE(has(kept, "DRAFT")) << kept;
    EXPECT_NE(snippet(other_gmail).find("still thinking"), std::string::npos);
    // Three messages remain in the conversation: the answered one, the reply just sent and the
    // other draft. Two would mean that the draft was lost or the reply went to another thread.
    EXPECT_EQ(env.peer_call(mail, "GET", "/threads/" + gmail_thread)["messages"].size(), 3u);
    ASSERT_TRUE(stored(other));
    EXPECT_EQ(stored(other)->local_deleted_draft(), 0);
    // The message list's Inbox no longer shows the conversation.
    EXPECT_TRUE(main_queue::spin_until([&] {
        return env.write([&](os::Transaction& t) {
            return std::ranges::none_of(t.fetch_existing<CVTThread>(thread)->sort_threads(), [&](const auto& row) {
                return row->folder() && row->folder()->object_id() == inbox && row->action_removed() == 0;
            });
        });
    }, 60s)) << "the conversation stays in the Inbox";
}

// The sent message is listed in Sent and in the open All Mail list as soon as the send is done, with no wait
// for the next cycle.
TEST_F(DraftGmail, ASentMessageIsListedInSentAndInTheOpenListOnceTheSendIsDone) {
    auto sent_folder = folder("SENT");
    auto all_mail = folder("ALL MAIL");
    // The selected folder is the open list. It is set before the send, because the send has to
    // know which list to bring up to date besides Sent.
    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(all_mail);
    auto id = draft("fresh news");
    auto rfc_id = message_id(id);

    ASSERT_FALSE(command(cvt_action_type::send_draft, id));

    auto sent = gmail_with(rfc_id, "SENT");
    ASSERT_EQ(sent.size(), 1u);
    // Looks for a visible row whose conversation contains the sent message. Comparing the Gmail
    // message id keeps a leftover row of the local draft from passing as the sent message.
    auto listed_in = [&](const os::ObjectID& where) {
        return env.write([&](os::Transaction& t) {
            return std::ranges::any_of(t.fetch_existing<CVTFolder>(where)->sort_threads(), [&](const auto& row) {
                auto thread = row->thread();
                return row->action_removed() == 0 && thread &&
                       std::ranges::any_of(thread->messages(), [&](const auto& message) {
                           return message->gmailMessageId().value_or("") == sent[0];
                       });
            });
        });
    };
    // Checked once, without spin_until: a list that filled a moment later would break the promise
    // that no further wait is needed.
    EXPECT_TRUE(listed_in(sent_folder)) << "the sent message is missing from Sent";
    EXPECT_TRUE(listed_in(all_mail)) << "the sent message is missing from the open list";
}

// The open list is a label the sent message gets on Gmail (as a filter of the user's gives it): the list shows
// the message once the send is done.
TEST_F(DraftGmail, ASentMessageIsListedInAnOpenLabelListOnceTheSendIsDone) {
    auto& peer = sync_peer();
    // The label is created on the server only; the folder listing that follows gives it a local
    // folder, which must exist before it can be selected.
    auto work_label = peer.create_label(mail, "Work");
    auto labels = make_op<CVTListFoldersConnOperation>();
    labels->account_shadow = env.shadow(account);
    labels->calculate_counters = false;
    env.run({labels});
    ASSERT_FALSE(labels->error());
    auto work = folder(work_label);
    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(work);
    testpeer::Fault filter;
    filter.path_regex = ".*/drafts/send$";
    // Plays the user's filter: it labels the message after the send was made and before the client
    // gets its answer. It takes the server's last message id for the one just sent, so no other
    // message may arrive in between.
    filter.on_applied = [&peer, this, work_label] { peer.modify_labels(mail, peer.message_ids(mail).back(), {work_label}, {}); };
    peer.inject_fault(filter);
    auto id = draft("for the work list");
    auto rfc_id = message_id(id);

    ASSERT_FALSE(command(cvt_action_type::send_draft, id));

    auto sent = gmail_with(rfc_id, work_label);
    ASSERT_EQ(sent.size(), 1u);
    auto listed = env.write([&](os::Transaction& t) {
        // Here the row's own message has to be the sent one, whereas the All Mail check above
        // accepts a row whose conversation contains it.
        return std::ranges::any_of(t.fetch_existing<CVTFolder>(work)->sort_threads(), [&](const auto& row) {
            return row->action_removed() == 0 && row->message() && row->message()->gmailMessageId() == sent[0];
        });
    });
    EXPECT_TRUE(listed) << "the sent message is missing from the open label list";
}

// What the recipient completion lists for the text, in its order: each contact's mail and rank.
std::vector<std::pair<std::string, std::int32_t>> completion(SyncTestEnvironment& env, const std::string& text) {
    // The mails and ranks are copied out inside the transaction, so the callers compare plain
    // values and hold no records.
    return env.write([&](os::Transaction& t) {
        std::vector<std::pair<std::string, std::int32_t>> out;
        for (auto& c : t.fetch_all<CVTContact>(CVTContactQueryUtility::contacts_search_clauses(text, 20))) {
            out.emplace_back(c->mail().value_or(""), c->rank());
        }
        return out;
    });
}

// A send ranks the sent message's recipients by the time it is done, and never the answered message's own
// addresses (there: the account itself).
TEST_F(DraftGmail, ASendRanksItsRecipientsOnceDoneAndNotTheAnsweredMessagesAddresses) {
    env.write([&](os::Transaction& t) {
        for (const char* other : {"bobby@example.com", "anna@example.com"}) {
            CVTContactUtility::upsert_contact(other, "", "", "", "App", 0, "", true, false, t)->set_rank(5);
        }
        return true;
    });
    // Takes the highest rank among the contacts with the account's mail, or 0 if there are none. A
    // new contact left at rank 0 therefore does not count as a change.
    auto own_rank = [&] {
        return env.write([&](os::Transaction& t) {
            std::int32_t rank = 0;
            for (auto& c : CVTContactUtility::contacts_with_mail(mail, t)) rank = std::max(rank, c->rank());
            return rank;
        });
    };
    auto rank_before = own_rank();

    ASSERT_FALSE(command(cvt_action_type::send_draft, draft("a new message")));
    auto bob = completion(env, "bob");
    ASSERT_FALSE(bob.empty());
    EXPECT_EQ(bob.front(), (std::pair<std::string, std::int32_t>{"bob@example.com", 10})) << bob.size();

    ASSERT_FALSE(command(cvt_action_type::send_draft, draft("the reply", composer_type::reply)));
    auto ann = completion(env, "ann");
    ASSERT_FALSE(ann.empty());
    EXPECT_EQ(ann.front(), (std::pair<std::string, std::int32_t>{"ann@example.com", 10})) << ann.size();
    // The answered message was addressed to the account. Ranking its addresses along with the
    // reply's recipients would raise this number.
    EXPECT_EQ(own_rank(), rank_before) << "the answered message's To was ranked";
}

// The store fails while the sent message's addresses are ranked: the message went, so the send is done all the same.
std::vector<std::shared_ptr<CVTContact>> failing_rank(CVTMessage&, contact_rank, os::Transaction&) {
    throw os::StoreError(os::StoreError::transaction_lost, "disk I/O error");
}

TEST_F(DraftGmail, AFailedRankLeavesASendThatWentDone) {
    // The ranker is installed for the whole process. It is taken out right after the command,
    // ahead of the checks, so a failing check cannot leave it in place for other tests.
    CVTContactUtility::install_ranker(failing_rank);
    auto id = draft("the reply", composer_type::reply);
    auto rfc_id = message_id(id);

    auto error = command(cvt_action_type::send_draft, id);
    CVTContactUtility::install_ranker(nullptr);

    EXPECT_FALSE(error) << error->text();
    EXPECT_EQ(gmail_with(rfc_id, "SENT").size(), 1u);
    EXPECT_EQ(action("action_send_draft")->action_run_state(), raw_state(cvt_action_run_state::done));
    EXPECT_FALSE(stored(id)) << "the local draft stays";
    // The second end announcement may come after command() has returned. Waiting for four names
    // first keeps the exact comparison from running too early.
    EXPECT_TRUE(main_queue::spin_until([&] { return heard_names().size() >= 4; }, 60s));
    EXPECT_EQ(heard_names(), (std::vector<std::string>{"START_SEND_DELAY_MAIL_NOTY", "START_SENDING_MAIL_NOTY",
                                                       "END_SENDING_MAIL_NOTY", "END_SENDING_MAIL_NOTY"}));
}

// A send and archive of a reply is a group: its failed send runs again in the retry round, which first asks
// Gmail what became of it.
TEST_F(DraftGmail, AFailedSendStaysRetryableAndTheRetrySendsOnce) {
    auto id = draft("the reply", composer_type::reply);
    auto rfc_id = message_id(id);
    testpeer::Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/drafts/send";
    fault.status = 503;
    // No number of times is set, so a repeated request within this run is refused as well. The id
    // is kept to lift the fault before the retry.
    auto fault_id = sync_peer().inject_fault(fault);

    command(cvt_action_type::send_draft, id, 0, 1);

    auto record = action("action_send_draft");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->action_run_state(), raw_state(cvt_action_run_state::failed));
    // The send's own upload succeeded before drafts.send failed. That success must not mark the
    // action as finished, or the retry round would have nothing to run.
    EXPECT_EQ(record->action_no_run(), 0) << "the upload closed the send";
    EXPECT_EQ(record->action_is_retryable(), 1);
    ASSERT_TRUE(stored(id));
    EXPECT_TRUE(stored(id)->draft_gmailMessageId()) << "the upload's ids are kept";
    EXPECT_TRUE(gmail_with(rfc_id, "SENT").empty());

    sync_peer().clear_fault(fault_id);
    // Cleared so that the last expectation sees only the retry's requests.
    sync_peer().clear_requests();
    retry_round();
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;

    EXPECT_EQ(gmail_with(rfc_id, "SENT").size(), 1u);
    EXPECT_FALSE(stored(id));
    EXPECT_EQ(action("action_send_draft")->action_run_state(), raw_state(cvt_action_run_state::done));
    // A negative index means that no such request was made. Asking first is what keeps a retry
    // from sending a message that had already gone.
    EXPECT_GE(call_index("/messages"), 0) << "the retry did not ask whether the message went";
}

// The text part Gmail receives for a reply written in the editor: the user's lines and paragraphs as typed,
// the answered message quoted with "> ".
TEST_F(DraftGmail, ASentReplysTextPartKeepsItsLinesAndQuotesTheAnsweredMessage) {
    auto inbox_id = folder("INBOX");
    auto id = env.write([&](os::Transaction& t) {
        CVTComposerInfo info;
        info.type = composer_type::reply;
        info.selected_folder = inbox_id;
        // The reply answers the first message of the Inbox, whose text "Shall we?" is the quote
        // expected at the end.
        info.reply_message = t.fetch_existing<CVTFolder>(inbox_id)->messages().front()->object_id();
        return CVTDraftUtility::create_local_draft(info, t)->object_id();
    });
    env.write([&](os::Transaction& t) {
        auto record = t.fetch_existing<CVTLocalMessage>(id);
        // The new draft already holds the quoted message. The typed lines are put in front of this
        // HTML, because replacing it would leave nothing to quote.
        auto start = record->html().value_or("");
        auto model = CVTComposerProxyMessageUtility::create_composer_message(record, composer_appearance::light);
        // As the editor writes typed lines, an empty line between them.
        model->html = "<div>Sounds good.</div><div>See you at 8.</div><div><br></div><div>Bob</div>" + start;
        CVTComposerProxyMessageUtility::save_composer_message(record, *model, t);
    });
    auto rfc_id = message_id(id);
    ASSERT_FALSE(command(cvt_action_type::send_draft, id));
    auto sent = gmail_with(rfc_id, "SENT");
    ASSERT_EQ(sent.size(), 1u);

    auto text = part_text(env.peer_call(mail, "GET", "/messages/" + sent[0] + "?format=full")["payload"], "text/plain");
    // Each div becomes one line and the div with only a br becomes an empty one, so "See you at
    // 8." is followed by two line feeds before "Bob".
    EXPECT_TRUE(text.starts_with("Sounds good.\nSee you at 8.\n\nBob\n")) << text;
    // The search starts at the end of the attribution line, which leaves its varying beginning
    // out. From there the text must match to its last character, so extra lines after the quote
    // fail too.
    auto wrote = text.find("wrote\n");
    ASSERT_NE(wrote, std::string::npos) << text;
    EXPECT_EQ(text.substr(wrote), "wrote\n\n> Shall we?") << text;
}

// The signature the user keeps at Gmail (read at start-up with the send-as list) goes out in its block with a
// new message and a reply, stripped of what the sanitiser refuses.
TEST_F(DraftGmail, NewMessagesAndRepliesGoOutWithTheSendersGmailSignature) {
    env.peer_call(mail, "PATCH", "/settings/sendAs/" + mail,
                  nlohmann::json{{"signature", "<b>Dana</b> Drafter<img src=\"x\" onerror=\"steal()\"><script>steal()</script>"}});
    // Brings the signature from Gmail into the app. It runs before the drafts are created, so that
    // they can be given the signature.
    auto aliases = make_op<CVTAliasListOperation>();
    aliases->account_shadow = env.shadow(account);
    env.run({aliases});
    ASSERT_FALSE(aliases->error());

    auto inbox_id = folder("INBOX");
    for (auto type : {composer_type::new_message, composer_type::reply}) {
        // Adds the composer type to failure messages, since both rounds of the loop run the same
        // expectations.
        SCOPED_TRACE(static_cast<int>(type));
        auto id = env.write([&](os::Transaction& t) {
            CVTComposerInfo info;
            info.type = type;
            info.selected_folder = inbox_id;
            if (type == composer_type::reply) info.reply_message = t.fetch_existing<CVTFolder>(inbox_id)->messages().front()->object_id();
            auto d = CVTDraftUtility::create_local_draft(info, t);
            // Both rounds get Bob as their To, which gives the new message a recipient and makes
            // the reply use the same one.
            std::vector<CVTComposerAddress> bob{CVTComposerAddress("bob@example.com", "Bob")};
            CVTAddressUtility::set_addresses_of_type(*d, recipient_type::to, CVTDraftUtility::addresses_from_composer(bob, t));
            return d->object_id();
        });
        auto rfc_id = message_id(id);
        ASSERT_FALSE(command(cvt_action_type::send_draft, id));
        auto sent = gmail_with(rfc_id, "SENT");
        ASSERT_EQ(sent.size(), 1u);
        auto html = part_text(env.peer_call(mail, "GET", "/messages/" + sent[0] + "?format=full")["payload"], "text/html");
        // The signature must follow the opening tag of its block directly, with its bold text
        // kept. "steal" occurs in the image's handler and in the script, so one search shows that
        // both were removed.
        EXPECT_NE(html.find("class=\"gmail_signature\"><b>Dana</b> Drafter"), std::string::npos) << html;
        EXPECT_EQ(html.find("steal"), std::string::npos) << html;
    }
}

// A send whose drafts.send got no answer: Gmail sent it, and the run after it finds the message and does not
// send it again.
TEST_F(DraftGmail, ASendGmailAlreadyMadeIsNotMadeAgain) {
    auto id = draft("sent while we were away", composer_type::reply);
    auto rfc_id = message_id(id);
    testpeer::Fault fault;
    fault.path_prefix = "/gmail/v1/users/me/drafts/send";
    fault.status = 500;
    // Only the first drafts.send is refused, which leaves the way free for the one made by hand
    // below.
    fault.times = 1;
    // The answer is lost; Gmail made the send all the same (here by hand).
    sync_peer().inject_fault(fault);
    command(cvt_action_type::send_draft, id, 0, 1);
    // Asserted before the record is dereferenced; the failed run must have kept the draft together
    // with the Gmail id from its upload.
    ASSERT_TRUE(stored(id));
    auto gmail_id = *stored(id)->draft_gmailMessageId();
    env.peer_call(mail, "POST", "/drafts/send", nlohmann::json{{"id", gmail_id}});
    // Confirms the starting point: one sent message before the retry, so a count of one afterwards
    // means that the retry added none.
    ASSERT_EQ(gmail_with(rfc_id, "SENT").size(), 1u);

    sync_peer().clear_requests();
    retry_round();
    if (HasFatalFailure()) return;

    EXPECT_EQ(gmail_with(rfc_id, "SENT").size(), 1u) << "sent twice";
    // The retry may ask Gmail about the message but must not send. This also catches a repeated
    // request that failed and therefore left no second message.
    for (const auto& call : calls()) EXPECT_FALSE(call.ends_with("/drafts/send")) << call;
    EXPECT_FALSE(stored(id)) << "the local draft of a message that went stays";
    // Finding the message on Gmail has to count as success: the action ends as done and the local
    // draft is removed, as after a normal send.
    EXPECT_EQ(action("action_send_draft")->action_run_state(), raw_state(cvt_action_run_state::done));
}

}  // namespace
}  // namespace vantor::test
