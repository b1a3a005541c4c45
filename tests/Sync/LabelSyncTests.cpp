#include <gtest/gtest.h>

#include "Accounts/AddAccount/CVTAddAccountOperation.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/SignIn/BrowserOpener.h"
#include "Accounts/SignIn/CVTSignInHolder.h"
#include "LogCapture.h"
#include "Store/Model/CVTMessage.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "SyncTestEnvironment.h"
#include "ResultOf.h"

using namespace vantor;
using json = nlohmann::json;

namespace {

class LabelSync : public ::testing::Test {
protected:
    std::shared_ptr<CVTListFoldersConnOperation> list(const os::ObjectID& account, bool counters = true) {
        auto op = make_op<CVTListFoldersConnOperation>();
        op->account_shadow = env.shadow(account);
        op->calculate_counters = counters;
        env.run({op});
        return op;
    }
    // The merge alone, fed a labels list as the request's answer.
    std::shared_ptr<CVTListFoldersDataOperation> merge(const os::ObjectID& account, const json& response) {
        auto list = gmail::LabelList::from_json(response);
        EXPECT_TRUE(list) << response.dump();
        auto answer = make_op<CVTOperation<gmail::LabelList>>();
        answer->execute_block = [list = list.value_or(gmail::LabelList{})](const CVTBaseOperation::Ptr& op) {
            op->finish_result(list);
        };
        auto step = make_op<CVTListFoldersDataOperation>();
        step->account_shadow = env.shadow(account);
        feed(answer, step, &CVTListFoldersDataOperation::response);
        OperationQueue queue("merge test", 1);
        CVTBaseOperation::chain(queue, {answer, step});
        main_queue::spin_until([&] { return step->is_finished(); }, std::chrono::seconds(10));
        queue.wait_until_all_finished();
        return step;
    }
    std::size_t label_requests(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : test::sync_peer().requests()) n += r.path == path;
        return n;
    }

    test::SyncTestEnvironment env;
};

TEST_F(LabelSync, SampleAccountGetsItsLabelsAsFoldersAndAllMail) {
    test::LogCapture log;
    auto demo = env.signed_in("demo@vantor.test");
    auto unified = env.unified();

    auto op = list(demo);
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(test::result_of<bool>(*op), true);
    EXPECT_TRUE(log.contains("sync_folders added 18 deleted 0 updated 0"));

    auto folders = env.folders(demo);
    auto labels = env.peer_call("demo@vantor.test", "GET", "/labels")["labels"];
    ASSERT_EQ(labels.size(), 18u);
    EXPECT_EQ(folders.size(), labels.size() + 1);
    for (const auto& label : labels) EXPECT_TRUE(folders.count(label["id"])) << label.dump();

    // System labels: type by id, shown in lists only for the six main folders, Gmail's fields as received.
    EXPECT_EQ(folders["INBOX"].type, raw_value(folder_type::inbox));
    EXPECT_EQ(folders["INBOX"].visible, 1);
    EXPECT_EQ(folders["INBOX"].owner, "system");
    EXPECT_EQ(folders["DRAFT"].type, raw_value(folder_type::draft));
    EXPECT_EQ(folders["CATEGORY_PROMOTIONS"].type, raw_value(folder_type::promotions));
    EXPECT_EQ(folders["CATEGORY_PROMOTIONS"].visible, 0);
    EXPECT_EQ(folders["SPAM"].label_list, "labelHide");
    EXPECT_EQ(folders["SPAM"].message_list, "hide");
    EXPECT_EQ(folders["CHAT"].type, raw_value(folder_type::generic));

    // User labels: colours from the label, the last level as name.
    EXPECT_EQ(folders["Label_1"], (test::FolderRow{"Work", "Work", "Label_1", "user", "labelShow", "show", "#ffffff",
                                                   "#4a86e8", 2000, 0, folders["Label_1"].messages_total,
                                                   folders["Label_1"].messages_unread, folders["Label_1"].threads_total,
                                                   folders["Label_1"].threads_unread}));
    // labels.list carries no counters (as Gmail's): a user label's come from labels.get when asked for.
    EXPECT_EQ(test::counters_of(folders["Label_1"]), (std::vector<std::int64_t>{0, 0, 0, 0}));
    EXPECT_EQ(folders["Label_4"].path, "Travel/2024");
    EXPECT_EQ(folders["Label_4"].name, "2024");
    EXPECT_FALSE(folders["Label_4"].color);

    EXPECT_EQ(folders["ALL MAIL"], (test::FolderRow{"ALL MAIL", "ALL MAIL", "ALL MAIL", std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt, 50, 1}));

    // The main folders carry Gmail's counters, and the unified folders their sums over the one account.
    auto sums = env.folders(unified);
    for (std::string id : {"INBOX", "STARRED", "SPAM", "DRAFT", "TRASH", "SENT"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(test::counters_of(folders[id]), env.peer_counters("demo@vantor.test", id));
        EXPECT_EQ(test::counters_of(sums[id]), test::counters_of(folders[id]));
    }
    EXPECT_GT(folders["INBOX"].messages_total, 0);

    // Listing again without changes on Gmail writes nothing and says so.
    auto again = list(demo);
    ASSERT_FALSE(again->error());
    EXPECT_EQ(test::result_of<bool>(*again), false);
    EXPECT_EQ(env.folders(demo), folders);
    EXPECT_EQ(log.count_starting_with("sync_folders added"), 1);
}

TEST_F(LabelSync, SecondListingFollowsRenamedDeletedAndAddedLabels) {
    auto& server = test::sync_peer();
    server.add_account("merge@vantor.test", "Merge");
    auto keep = server.create_label("merge@vantor.test", "Projects/Old", testpeer::Color{"#ffffff", "#4a86e8"});
    auto gone = server.create_label("merge@vantor.test", "Obsolete");
    auto plain = server.create_label("merge@vantor.test", "Plain", testpeer::Color{"#000000", "#ffffff"});
    auto merge = env.signed_in("merge@vantor.test");
    ASSERT_FALSE(list(merge, false)->error());
    auto before = env.folders(merge);
    auto zguid_of = [&](const std::string& id) {
        return env.write([&](os::Transaction& t) {
            for (auto& f : t.fetch_existing<CVTAccount>(merge)->folders()) {
                if (f->gmailLabelId() == id) return f->zguid();
            }
            return std::optional<std::string>();
        });
    };
    auto kept_zguid = zguid_of(keep);

    // Local state the merge must leave alone: a hidden folder, a folder without Gmail id, a message on the
    // label about to go.
    auto message = env.write([&](os::Transaction& t) {
        auto account = t.fetch_existing<CVTAccount>(merge);
        auto local = t.create<CVTFolder>();
        local->set_account(account);
        local->set_path("Plain");
        CVTAccountUtility::folder_with_label_id(plain, *account)->set_folder_visible(0);
        CVTAccountUtility::folder_with_label_id("INBOX", *account)->set_folder_visible(0);
        auto m = t.create<CVTMessage>();
        m->set_account(account);
        m->add_to_folders(CVTAccountUtility::folder_with_label_id(gone, *account));
        return m->object_id();
    });

    // On Gmail: a rename, a colour removed, a deletion and a new label.
    env.peer_call("merge@vantor.test", "PATCH", "/labels/" + keep, {{"name", "Projects/New"}});
    env.peer_call("merge@vantor.test", "PUT", "/labels/" + plain, {{"name", "Plain"}});  // no colour
    env.peer_call("merge@vantor.test", "DELETE", "/labels/" + gone);
    auto added = server.create_label("merge@vantor.test", "Fresh", testpeer::Color{"#222222", "#eeeeee"});

    auto second = list(merge, false);
    ASSERT_FALSE(second->error()) << second->error()->text();
    EXPECT_EQ(test::result_of<bool>(*second), true);
    auto after = env.folders(merge);

    EXPECT_EQ(after[keep].path, "Projects/New");
    EXPECT_EQ(after[keep].name, "New");
    EXPECT_EQ(after[keep].color, "#ffffff");
    EXPECT_EQ(zguid_of(keep), kept_zguid);  // the same record
    EXPECT_FALSE(after[plain].color);
    EXPECT_FALSE(after[plain].bg_color);
    EXPECT_EQ(after[plain].visible, 0);  // the local choice stays
    EXPECT_EQ(after["INBOX"].visible, 0);
    EXPECT_FALSE(after.count(gone));
    EXPECT_EQ(after[added].path, "Fresh");
    EXPECT_EQ(after[added].bg_color, "#eeeeee");
    ASSERT_TRUE(after.count(""));  // the folder without Gmail id, untouched
    EXPECT_EQ(after[""].path, "Plain");
    EXPECT_EQ(after.size(), before.size() + 1);  // one gone, one added, the local one

    // The deleted label's folder is gone from the store; its message stays, without that label.
    auto [message_exists, message_folders] = env.write([&](os::Transaction& t) {
        auto m = t.fetch_existing<CVTMessage>(message);
        return std::make_pair(m != nullptr, m ? m->folders_count() : 0);
    });
    EXPECT_TRUE(message_exists);
    EXPECT_EQ(message_folders, 0u);
}

TEST_F(LabelSync, AllMailIsKeptAndRecreatedAndEmptyListsDeleteNothing) {
    auto ann = env.account("ann@vantor.test");
    auto labels = json{{"labels", json::array({{{"id", "INBOX"}, {"name", "INBOX"}},
                                                {{"name", "no id"}},
                                                {{"id", "Label_1"}, {"name", "Work"}}})}};
    auto first = merge(ann, labels);
    ASSERT_FALSE(first->error());
    EXPECT_EQ(first->typed_result(), true);
    auto folders = env.folders(ann);
    EXPECT_EQ(folders.size(), 3u);  // the label without id is left out
    EXPECT_TRUE(folders.count("ALL MAIL"));

    // All Mail is never deleted, and comes back when it went missing, even when nothing else changed.
    env.write([&](os::Transaction& t) {
        t.remove(CVTAccountUtility::folder_with_label_id("ALL MAIL", *t.fetch_existing<CVTAccount>(ann)));
    });
    auto second = merge(ann, labels);
    EXPECT_EQ(second->typed_result(), false);
    EXPECT_EQ(env.folders(ann), folders);

    // An empty or absent list, or one without ids, is a broken answer, never a sign that every label went:
    // an error, and nothing deleted.
    for (const json& empty : {json{{"labels", json::array()}}, json::object(), json{{"labels", {{{"name", "x"}}}}}}) {
        SCOPED_TRACE(empty.dump());
        auto step = merge(ann, empty);
        ASSERT_TRUE(step->error());
        EXPECT_TRUE(step->error()->is(gmail_error::missing_response));
        EXPECT_EQ(env.folders(ann), folders);
    }

    // A malformed answer does not read as a list (its request fails); a missing answer, a vanished account:
    // an error and nothing changed.
    EXPECT_FALSE(gmail::LabelList::from_json(json{{"labels", "INBOX"}}));
    auto silent = make_op<CVTListFoldersDataOperation>();
    silent->account_shadow = env.shadow(ann);
    env.run({silent});
    ASSERT_TRUE(silent->error());
    EXPECT_TRUE(silent->error()->is(data_error::missing_account));
    EXPECT_EQ(env.folders(ann), folders);
}

TEST_F(LabelSync, FailedListingLeavesFoldersAsTheyWere) {
    auto& server = test::sync_peer();
    server.add_account("broken@vantor.test", "Broken");
    auto label = server.create_label("broken@vantor.test", "Before");
    auto broken = env.signed_in("broken@vantor.test");
    ASSERT_FALSE(list(broken)->error());
    auto before = env.folders(broken);
    env.peer_call("broken@vantor.test", "DELETE", "/labels/" + label);

    testpeer::Fault fault;
    fault.path_regex = "^/gmail/v1/users/[^/]+/labels$";
    fault.status = 500;
    fault.retry_after_seconds = 0;  // the request layer's retries, without their pauses
    server.inject_fault(fault);
    server.clear_requests();
    auto failed = list(broken);
    server.clear_faults();

    ASSERT_TRUE(failed->error());
    EXPECT_TRUE(failed->error()->is_domain(error_domain::http));
    EXPECT_EQ(failed->error()->code(), 500);
    EXPECT_FALSE(failed->result());
    EXPECT_EQ(env.folders(broken), before);
    EXPECT_EQ(label_requests("/gmail/v1/users/me/labels/INBOX"), 0u);  // no counter refresh after a failed list

    // A failing counter read after a good merge: the merge stands, no counter is written, the error is the
    // operation's.
    testpeer::NewMessage incoming;
    incoming.rfc822 = "From: a@vantor.test\r\nSubject: new\r\n\r\nbody\r\n";
    server.add_message("broken@vantor.test", incoming);
    testpeer::Fault spam;
    spam.path_prefix = "/gmail/v1/users/me/labels/SPAM";
    spam.status = 404;
    server.inject_fault(spam);
    auto counters_failed = list(broken);
    server.clear_faults();
    ASSERT_TRUE(counters_failed->error());
    EXPECT_EQ(counters_failed->error()->code(), 404);
    auto after = env.folders(broken);
    EXPECT_FALSE(after.count(label));
    EXPECT_EQ(test::counters_of(after["INBOX"]), test::counters_of(before["INBOX"]));
}

// Answers the post-sign-in sheet at once.
class ContinueSheet : public CVTAddAccountSheetPresenter {
public:
    void present_add_account_sheet(std::shared_ptr<CVTAccountShadow>,
                                   std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result) override {
        result->add_account_did_choose({});
    }
};

TEST_F(LabelSync, ANewlyAddedAccountHasItsLabelsAsFolders) {
    env.services->hooks<CVTAccountsHooks>().make_list_folders_operation = [](const std::shared_ptr<CVTAccountShadow>& account) {
        auto op = std::make_shared<CVTListFoldersConnOperation>();
        op->account_shadow = account;
        return std::static_pointer_cast<CVTBaseOperation>(op);
    };
    auto add = make_op<CVTAddAccountOperation>();
    add->mail = "second@vantor.test";
    add->flow_delegate = CVTSignInHolder::shared();
    add->add_account_controller = std::make_shared<ContinueSheet>();
    add->opener = std::make_shared<FetchingBrowserOpener>();
    env.run({add});
    auto manager = CVTAccountManager::shared();
    main_queue::spin_until([&] { return manager->my_selected_account != nullptr; }, std::chrono::seconds(5));
    manager->my_selected_account.reset();
    manager->my_selected_folder.reset();
    ASSERT_FALSE(add->error()) << add->error()->text();

    auto id = env.write([](os::Transaction& t) {
        return t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(os::key("mail") == "second@vantor.test"))->object_id();
    });
    auto folders = env.folders(id);
    EXPECT_EQ(folders.size(), env.peer_call("second@vantor.test", "GET", "/labels")["labels"].size() + 1);
    EXPECT_EQ(folders["Label_1"].path, "Personal");
    EXPECT_EQ(test::counters_of(folders["INBOX"]), env.peer_counters("second@vantor.test", "INBOX"));
}

TEST_F(LabelSync, WithoutAccountTheRequestFails) {
    auto op = make_op<CVTListFoldersConnOperation>();
    env.run({op});
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(data_error::missing_account));

    // Without any enabled account, listing every account asks nothing and finishes with an empty list.
    env.account("off@vantor.test", account_state::disabled);
    test::sync_peer().clear_requests();
    auto all = make_op<CVTListMultipleFoldersOperation>();
    env.run({all});
    ASSERT_FALSE(all->error());
    ASSERT_TRUE(test::result_of<std::vector<bool>>(*all));
    EXPECT_TRUE(test::result_of<std::vector<bool>>(*all)->empty());
    EXPECT_TRUE(test::sync_peer().requests().empty());
}

}  // namespace
