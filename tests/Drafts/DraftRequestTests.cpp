// Draft actions against the Gmail test server: create, replace, find and delete a Gmail draft, each followed
// by the Drafts refresh.
#include "DraftGmailFixture.h"
#include "Drafts/Gmail/DraftMessageId.h"
#include "Platform/Google/Base64Url.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTLocalAttachment.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace vantor::test {
namespace {

TEST_F(DraftGmail, UpdateCreatesOnceThenReplacesWithTheStoredIdAndRefreshesDrafts) {
    auto id = draft("first text");
    // command waits until the run has ended and returns its error, if there was one, so
    // ASSERT_FALSE means that the action succeeded and its write-back can be read.
    ASSERT_FALSE(command(cvt_action_type::update_draft, id));
    auto first = stored(id);
    ASSERT_TRUE(first->draft_gmailMessageId());
    auto gmail_id = *first->draft_gmailMessageId();
    EXPECT_EQ(first->draft_is_online(), 1);
    EXPECT_TRUE(first->gmailMessageId());
    // Looked up by its Message-ID first: none there yet, so made.
    EXPECT_EQ(settled_calls(), (std::vector<std::string>{"GET /gmail/v1/users/me/drafts", "POST /gmail/v1/users/me/drafts"}));
    // The inner call finds the first /drafts request and the outer one looks for the refresh from
    // there on, which proves the order. If the inner search finds nothing, its -1 is passed
    // through and the check fails.
    EXPECT_GT(call_index("/labels/DRAFT", call_index("/drafts")), 0) << "Drafts not refreshed after the create";

    edit(id, "second text");
    // Clearing the log lets the next checks see the requests of the update alone.
    sync_peer().clear_requests();
    ASSERT_FALSE(command(cvt_action_type::update_draft, id));
    // The stored draft id makes the lookup by Message-ID needless, so one PUT is all that is
    // expected; a GET or POST here would mean that the id was not used.
    EXPECT_EQ(settled_calls(), std::vector<std::string>{"PUT /gmail/v1/users/me/drafts/" + gmail_id});
    EXPECT_GT(call_index("/labels/DRAFT", call_index("/drafts/" + gmail_id)), 0) << "Drafts not refreshed after the update";
    auto on_gmail = gmail_drafts();
    ASSERT_EQ(on_gmail.size(), 1u);
    EXPECT_EQ(on_gmail[0]["id"], gmail_id);
    EXPECT_NE(snippet(on_gmail[0]["message"]["id"]).find("second text"), std::string::npos);
    EXPECT_EQ(action("action_update_draft")->action_run_state(), static_cast<std::int16_t>(cvt_action_run_state::done));

    sync_peer().clear_requests();
    ASSERT_FALSE(command(cvt_action_type::delete_draft, id));
    EXPECT_EQ(settled_calls(), std::vector<std::string>{"DELETE /gmail/v1/users/me/drafts/" + gmail_id});
    // Once no draft is left, the answer has no list under "drafts", and the helper gives a null
    // value instead of an empty array.
    EXPECT_TRUE(gmail_drafts().is_null());
}

// Every upload carries the draft's files, also one asked without them (as the auto-save asked): Gmail keeps
// only the last upload, and one without the files would drop them from the draft there.
TEST_F(DraftGmail, EveryUploadCarriesTheDraftsAttachments) {
    auto id = draft("see the plan");
    env.write([&](os::Transaction& t) {
        auto attached = t.create<CVTLocalAttachment>();
        attached->set_name("plan.txt");
        attached->set_external(1);
        attached->set_message(t.fetch_existing<CVTLocalMessage>(id));
        std::filesystem::path file = CVTPathUtility::attachment_path(*attached);
        // An output stream does not create missing directories, so the folder has to be made
        // before the file is written.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "the plan";
    });
    // Attachments can sit at any depth of a multipart message, so the lambda calls itself for the
    // inner parts. It is held in a std::function because a lambda kept in an auto variable cannot
    // name itself.
    std::function<void(const nlohmann::json&, std::vector<std::string>&)> file_names = [&](const nlohmann::json& part,
                                                                                          std::vector<std::string>& out) {
        if (!part.value("filename", "").empty()) out.push_back(part["filename"]);
        for (const auto& inner : part.value("parts", nlohmann::json::array())) file_names(inner, out);
    };
    // The first round creates the draft with the flag set; the next two replace it with the flag
    // cleared. All three must leave plan.txt on Gmail.
    for (std::int16_t with_files : {1, 0, 0}) {
        SCOPED_TRACE(with_files);
        // The request log is not cleared in this test and grows with each round, so its size gives
        // each round a different text to upload.
        edit(id, "text " + std::to_string(sync_peer().requests().size()));
        // The info is built here instead of through command, which has no parameter for
        // include_attachments.
        auto info = std::make_shared<CVTLocalMessageInfo>(*env.main_record<CVTLocalMessage>(id));
        info->include_attachments = with_files;
        CVTActionArguments arguments;
        arguments.draft_info = info;
        ASSERT_FALSE(run_command(cvt_action_type::update_draft, std::move(arguments)));
        auto on_gmail = gmail_drafts();
        ASSERT_EQ(on_gmail.size(), 1u);
        auto message = env.peer_call(mail, "GET", "/messages/" + on_gmail[0]["message"]["id"].get<std::string>() + "?format=full");
        std::vector<std::string> names;
        file_names(message["payload"], names);
        EXPECT_EQ(names, std::vector<std::string>{"plan.txt"});
    }
}

TEST_F(DraftGmail, DeletingADraftNeverUploadedAsksNothingAndTakesItOutOfDrafts) {
    auto id = draft("local only");
    // The last argument sets delete_local. With no Gmail draft to remove, the action must finish
    // without a request to /drafts but still refresh the Drafts folder.
    ASSERT_FALSE(command(cvt_action_type::delete_draft, id, 1));
    EXPECT_TRUE(calls().empty());
    EXPECT_GE(call_index("/labels/DRAFT"), 0) << "Drafts not refreshed after the delete";
    // Either outcome is accepted: the record may be gone, or it may remain, provided it is marked
    // as deleted and is no longer in a Drafts folder.
    if (auto gone = stored(id)) {
        EXPECT_EQ(gone->local_deleted_draft(), 1);
        for (auto& f : gone->folders()) EXPECT_NE(f->folderType_case(), folder_type::draft);
    }
    EXPECT_EQ(action("action_delete_draft")->action_run_state(), static_cast<std::int16_t>(cvt_action_run_state::done));
}

TEST_F(DraftGmail, FindFillsTheIdsOfADraftGmailHasAndLeavesAnUnknownOneOffline) {
    auto known = draft("known");
    ASSERT_FALSE(command(cvt_action_type::update_draft, known));
    auto gmail_id = *stored(known)->draft_gmailMessageId();
    // The write-back of that upload was lost.
    env.write([&](os::Transaction& t) {
        auto d = t.fetch_existing<CVTLocalMessage>(known);
        // Clearing the id and the online flag gives the state in which Gmail has the draft but the
        // store does not know it, which is what find_draft has to mend.
        d->set_draft_gmailMessageId(std::nullopt);
        d->set_draft_is_online(0);
    });
    sync_peer().clear_requests();
    ASSERT_FALSE(command(cvt_action_type::find_draft, known));
    EXPECT_EQ(stored(known)->draft_gmailMessageId(), gmail_id);
    EXPECT_EQ(stored(known)->draft_is_online(), 1);
    auto listed = sync_peer().requests();
    // The server's log is not limited to this account, so the account is compared as well as the
    // path.
    auto list = std::find_if(listed.begin(), listed.end(), [&](auto& r) { return r.account == mail && r.path.ends_with("/drafts"); });
    ASSERT_NE(list, listed.end());
    EXPECT_EQ(list->param("q"), "rfc822msgid:" + message_id(known));
    EXPECT_GE(call_index("/labels/DRAFT"), 0) << "Drafts not refreshed after the find";

    auto unknown = draft("unknown");
    ASSERT_FALSE(command(cvt_action_type::find_draft, unknown));
    // A missing id and an empty one both count as having none. Finding nothing is not an error:
    // the command succeeds and the draft stays offline.
    EXPECT_FALSE(stored(unknown)->draft_gmailMessageId().value_or("").size());
    EXPECT_EQ(stored(unknown)->draft_is_online(), 0);
}

TEST_F(DraftGmail, CreateDraftHasNoRequestAndFailsWithNoQuery) {
    auto id = draft("text");
    // The returned error is not looked at here; the test reads the failure from the stored action
    // instead, where the state and the error text are kept.
    command(cvt_action_type::create_draft, id);
    auto record = action("action_create_draft");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->action_run_state(), static_cast<std::int16_t>(cvt_action_run_state::failed));
    EXPECT_EQ(record->action_error(), CVTError(gmail_error::no_query).localized_description());
    EXPECT_TRUE(calls().empty());
    // The refresh closes the chain even when the request before it failed.
    EXPECT_GE(call_index("/labels/DRAFT"), 0) << "Drafts not refreshed after the failed request";
}

TEST_F(DraftGmail, StartUpUploadsTheDraftsAnEarlierRunLeftOffline) {
    auto id = draft("written offline");
    auto& manager = CVTActionManager::shared();
    manager.reset_pending_actions_then_start_retries(std::chrono::hours(1));
    // The upload runs in the background with no completion to wait for, so the stored action is
    // polled. It may not exist yet in the first rounds, hence the test for null before its state
    // is read.
    bool uploaded = main_queue::spin_until([&] {
        auto record = action("action_update_draft");
        return record && record->action_run_state() == static_cast<std::int16_t>(cvt_action_run_state::done);
    }, 120s);
    // The manager is shared by the whole process, so its timer is paused before the assertion; a
    // failure would otherwise leave the test with the timer still running.
    manager.pause_retry_timer();
    ASSERT_TRUE(uploaded);
    auto on_gmail = gmail_drafts();
    ASSERT_EQ(on_gmail.size(), 1u);
    EXPECT_NE(snippet(on_gmail[0]["message"]["id"]).find("written offline"), std::string::npos);
    // Gmail's copy comes back through the Drafts refresh; the local one leaves the Drafts folder.
    if (auto local = stored(id)) {
        EXPECT_FALSE(CVTMessageUtility::has_folder_of_type(*local, folder_type::draft));
    }
}

// A compose and a reply never uploaded (a crash before their upload): the Drafts refreshes before the next
// start, one with Gmail's Drafts empty and one listing another client's draft, leave them alone, and the next
// start uploads them before any folder is selected.
TEST_F(DraftGmail, DraftsNeverUploadedOutliveDraftsRefreshesAndReachGmailAtTheNextStart) {
    auto composed = draft("composed here");
    auto replied = draft("replied here", composer_type::reply);
    // The refresh is run directly as an operation and not through a draft command, because a
    // command could upload the drafts that have to stay local here.
    auto refresh_drafts = [&] {
        auto refresh = make_op<CVTMultiRefreshFolderOperation>();
        refresh->multiple_refresh_info =
            CVTMultipleRefreshInfo::init(env.folder_shadow(account, "DRAFT"), std::nullopt, nullptr, nullptr, false, false);
        env.run({refresh}, 60s);
        EXPECT_FALSE(refresh->error()) << refresh->error()->text();
    };
    // A failed ASSERT in this lambda ends the lambda and not the test, which is why
    // HasFatalFailure is asked after the second refresh.
    auto expect_kept = [&](const char* when) {
        for (const auto& id : {composed, replied}) {
            auto kept = stored(id);
            ASSERT_TRUE(kept) << when;
            EXPECT_EQ(kept->local_deleted_draft(), 0) << when;
            EXPECT_TRUE(CVTMessageUtility::has_folder_of_type(*kept, folder_type::draft)) << when;
        }
    };
    refresh_drafts();
    expect_kept("after a refresh of an empty Drafts");
    auto other = "From: " + mail + "\r\nTo: zed@example.com\r\nSubject: Elsewhere\r\n\r\nwritten elsewhere\r\n";
    // This draft is made straight on the server, as another mail client would do it, so that the
    // next refresh lists a draft that matches neither local one.
    env.peer_call(mail, "POST", "/drafts", nlohmann::json{{"message", {{"raw", base64url_encode(other)}}}});
    refresh_drafts();
    expect_kept("after a refresh listing another draft");
    if (HasFatalFailure()) return;

    CVTAccountManager::shared()->my_selected_folder = nullptr;
    auto& manager = CVTActionManager::shared();
    manager.reset_pending_actions_then_start_retries(std::chrono::hours(1));
    // The drafts are recognised by the text in their snippets. As long as Gmail has none,
    // gmail_drafts gives null, which the loop treats as empty, so polling can begin before the
    // first upload.
    auto on_gmail = [&] {
        std::set<std::string> texts;
        for (const auto& d : gmail_drafts()) {
            auto text = snippet(d["message"]["id"]);
            for (const char* wanted : {"composed here", "replied here", "written elsewhere"}) {
                if (text.find(wanted) != std::string::npos) texts.insert(wanted);
            }
        }
        return texts;
    };
    // Three is the two local drafts plus the one written elsewhere, so the wait also shows that
    // the upload did not replace the foreign draft.
    bool uploaded = main_queue::spin_until([&] { return on_gmail().size() == 3; }, 120s);
    manager.pause_retry_timer();
    EXPECT_TRUE(uploaded) << "on Gmail: " << on_gmail().size() << " of 3 drafts";
}

// A command on a conversation that holds a reply never uploaded uploads the reply before the command runs.
TEST_F(DraftGmail, ACommandOnAConversationUploadsItsDraftNeverUploadedFirst) {
    auto id = draft("reply kept", composer_type::reply);
    auto inbox = folder("INBOX");
    // The fixture's reply answers the inbox message and so joins its conversation; trashing this
    // thread therefore concerns the draft as well.
    auto thread = env.write([&](os::Transaction& t) {
        return t.fetch_existing<CVTFolder>(inbox)->messages().front()->thread()->object_id();
    });
    sync_peer().clear_requests();
    CVTActionArguments arguments;
    // The command is given the conversation alone. That it holds a draft still to be uploaded is
    // something the action code has to find out itself.
    arguments.threads = std::vector{env.main_record<CVTThread>(thread)};
    ASSERT_FALSE(run_command(cvt_action_type::trash, std::move(arguments)));

    for (const char* kind : {"action_update_draft", "action_trash"}) {
        auto record = action(kind);
        ASSERT_TRUE(record) << kind;
        EXPECT_EQ(record->action_run_state(), static_cast<std::int16_t>(cvt_action_run_state::done))
            << kind << " " << record->action_error().value_or("");
    }
    EXPECT_FALSE(stored(id)->draft_gmailMessageId().value_or("").empty()) << "the reply never reached Gmail";
    auto upload = call_index("/drafts");
    // The search for the trash request starts at the beginning of the log and not at the upload,
    // so a trash that came too early is found and fails the comparison below.
    auto trash = call_index("/trash");
    EXPECT_GE(upload, 0);
    EXPECT_GT(trash, upload) << "trashed before the upload";
}

TEST(DraftMessageId, OnlyAPlainMessageIdReachesASearch) {
    // Outer spaces and one pair of angle brackets are taken off. What is left must not contain
    // white space, quotes, parentheses, braces or further brackets, as these could change the
    // meaning of an rfc822msgid: search: "a@x in:sent" would add a second condition. Such an id
    // gives no value at all instead of a shortened one.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"<abc.123@vantor.test>", "abc.123@vantor.test"},
        {"abc@vantor.test", "abc@vantor.test"},
        {"  <abc@vantor.test>  ", "abc@vantor.test"},
        {"", std::nullopt},
        {"<>", std::nullopt},
        {"<a b@x>", std::nullopt},
        {"a\tb@x", std::nullopt},
        {"a@x in:sent", std::nullopt},
        {"\"a\"@x", std::nullopt},
        {"a'b@x", std::nullopt},
        {"(a)@x", std::nullopt},
        {"{a}@x", std::nullopt},
        {"<a@x> OR <b@y>", std::nullopt},
        {"a@x\r\nBcc: c@y", std::nullopt},
        {"<<a@x>>", std::nullopt},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(searchable_message_id(given), expected) << given;
    EXPECT_TRUE(same_message_id("<a@x>", "a@x"));
    EXPECT_FALSE(same_message_id("<a@x>", "<a@x.y>"));
    EXPECT_FALSE(same_message_id("", "<>"));
}

}  // namespace
}  // namespace vantor::test
