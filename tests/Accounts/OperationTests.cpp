/*
 * Exercises the account operations and the account manager against a test store, checking both the
 * result or error and what is left stored. A test seeds records through env and keeps the ids it
 * gets back, hands operations the records that env.main_record gives for those ids, runs them with
 * env.run, then reads the store again in a new env.write transaction or through accounts(). The
 * account manager is one shared object, so the fixture clears its selection around each test.
 * Removal needs more: it points the Google settings, which are also global, at a local server and
 * resets them afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Operations/CVTAllAccountCreateOperation.h"
#include "Accounts/Operations/CVTEnableAccountOperation.h"
#include "Accounts/Operations/CVTGmailAccountsShadowDataOperation.h"
#include "Accounts/Operations/CVTRemoveAccountOperation.h"
#include "Accounts/Operations/CVTReorderAccountDataOperation.h"
#include "Accounts/Operations/CVTUpdateAccountDataOperation.h"
#include "Accounts/Push/CVTPushOperations.h"
#include "AccountsTestEnvironment.h"
#include "GmailTestServer.h"
#include "Platform/Google/GoogleSettings.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

class OperationTest : public ::testing::Test {
protected:
    // The manager outlives a single test, so a selection left by an earlier one would carry over.
    // The field is also reset directly, so the test starts from null whatever select_account
    // leaves there.
    void SetUp() override {
        CVTAccountManager::shared()->select_account(nullptr, false);
        CVTAccountManager::shared()->my_selected_account.reset();
    }
    // Runs before the fixture's members are destroyed, so the shared manager lets go of its
    // selected account and folder while env still exists.
    void TearDown() override {
        auto manager = CVTAccountManager::shared();
        manager->my_selected_account.reset();
        manager->my_selected_folder.reset();
    }

    // mail -> (order, state) of every account record, unified and aliases included.
    std::map<std::string, std::pair<int, int>> accounts() {
        // Only plain strings and integers leave the transaction, so the map stays usable after it
        // ends and does not follow later changes; call again after each operation.
        return env.write([](os::Transaction& t) {
            std::map<std::string, std::pair<int, int>> out;
            for (auto& a : t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>())) {
                // The mail is the key: records without one share the entry "", and a second record
                // with the same mail would replace the first, so the seeded addresses have to
                // differ.
                out[a->mail().value_or("")] = {a->order(), a->accountState()};
            }
            return out;
        });
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own env, built before
    // SetUp and destroyed after TearDown.
    test::AccountsTestEnvironment env;
};

TEST_F(OperationTest, DisablingAnAccountDisablesItsAliasesAndSettlesTheRest) {
    auto unified = env.account("All", account_state::enabled, -1, account_type::all);
    // Orders 3 and 7 leave gaps on purpose: seeing 0 and 1 later proves that renumbering ran.
    auto ann = env.account("ann@vantor.test", account_state::enabled, 3);
    auto bob = env.account("bob@vantor.test", account_state::enabled, 7);
    env.alias(ann, "team@vantor.test");
    env.folder(bob, folder_type::inbox, "INBOX");
    (void)unified;

    // Disabling comes first because ann starts enabled; that way both passes change a stored
    // state. The loop also ends with ann enabled again.
    for (auto state : {account_state::disabled, account_state::enabled}) {
        auto op = make_op<CVTEnableAccountOperation>();
        op->account = env.main_record(ann);
        op->account_statex = state;
        env.run({op});
        EXPECT_FALSE(op->error());
        auto now = accounts();
        EXPECT_EQ(now["ann@vantor.test"].second, raw_value(state));
        // Only ann is handed to the operation; the alias has to follow her state by itself.
        EXPECT_EQ(now["team@vantor.test"].second, raw_value(state));
        // Two enabled real accounts show the unified account; one hides it.
        EXPECT_EQ(now["All"].second,
                  raw_value(state == account_state::enabled ? account_state::enabled : account_state::disabled));
        // Renumbering keeps the earlier sequence and closes the gaps, 3 and 7 becoming 0 and 1.
        // Ann keeps place 0 while disabled, and the unified account stays outside the numbering at
        // -1.
        EXPECT_EQ(now["ann@vantor.test"].first, 0);
        EXPECT_EQ(now["bob@vantor.test"].first, 1);
        EXPECT_EQ(now["All"].first, -1);
    }

    struct Case {
        std::shared_ptr<CVTAccount> account;
        std::optional<account_state> state;
        data_error error;
    };
    // Has to be taken before the removal below. It leaves a record that is not null but whose
    // stored counterpart is gone, which must give the same error as no account at all.
    auto gone = env.main_record(bob);
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTAccount>(bob)); });
    for (const auto& c : {Case{nullptr, account_state::enabled, data_error::missing_account},
                          Case{env.main_record(ann), std::nullopt, data_error::missing_account_state},
                          Case{gone, account_state::enabled, data_error::missing_account}}) {
        auto op = make_op<CVTEnableAccountOperation>();
        op->account = c.account;
        op->account_statex = c.state;
        env.run({op});
        // A fatal check, because the next line dereferences the error.
        ASSERT_TRUE(op->error());
        EXPECT_TRUE(op->error()->is(c.error)) << op->error()->text();
    }
}

TEST_F(OperationTest, RenumberingGivenOrAllRealAccounts) {
    env.account("All", account_state::enabled, -1, account_type::all);
    // Sorted by order, 2, 5 and 9 give cid, ann, bob, which become 0, 1 and 2. This differs from
    // the sequence of creation, so numbering by creation would fail.
    auto ann = env.account("ann@vantor.test", account_state::enabled, 5);
    auto bob = env.account("bob@vantor.test", account_state::disabled, 9);
    auto cid = env.account("cid@vantor.test", account_state::enabled, 2);
    env.alias(ann, "team@vantor.test");

    // With accounts left unset, the operation picks the real accounts from the store itself.
    auto all = make_op<CVTReorderAccountDataOperation>();
    env.run({all});
    auto now = accounts();
    EXPECT_EQ(now["cid@vantor.test"].first, 0);
    EXPECT_EQ(now["ann@vantor.test"].first, 1);
    EXPECT_EQ(now["bob@vantor.test"].first, 2);  // disabled accounts count
    EXPECT_EQ(now["All"].first, -1);
    EXPECT_EQ(now["team@vantor.test"].first, 0);  // aliases keep theirs

    auto given = make_op<CVTReorderAccountDataOperation>();
    // A given list decides the sequence, whatever orders are stored: bob goes from 2 to 0.
    given->accounts =
        std::vector<std::shared_ptr<CVTAccount>>{env.main_record(bob), env.main_record(cid), env.main_record(ann)};
    // Cid is deleted after its record went into the list, so the operation meets an entry that no
    // longer exists. It is skipped without using up a number: ann gets 1, not 2.
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTAccount>(cid)); });
    env.run({given});
    now = accounts();
    EXPECT_EQ(now["bob@vantor.test"].first, 0);
    EXPECT_EQ(now["ann@vantor.test"].first, 1);
}

TEST_F(OperationTest, UpdatingNameAndPictureSeparately) {
    auto ann = env.account("ann@vantor.test");
    std::vector<std::string> forgotten;
    // The hook holds a reference to the local vector, so it must not be called once this test body
    // has returned.
    env.services->hooks<CVTAccountsHooks>().remove_cached_image = [&](const std::string& key) { forgotten.push_back(key); };
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};

    struct Case {
        std::optional<std::string> name;
        std::optional<std::vector<std::uint8_t>> image;
        std::optional<std::string> expected_name;
        std::optional<os::Blob> expected_image;
    };
    // The cases run in turn on one account, so each expectation includes what earlier cases
    // stored. An unset field means "leave as it is": the second case gives no name and still
    // expects "Ann".
    const Case cases[] = {
        {"Ann", std::nullopt, "Ann", std::nullopt},
        {std::nullopt, png, "Ann", png},
        {"", std::vector<std::uint8_t>{'G', 'I', 'F'}, "", png},  // not PNG: the picture stays
    };
    for (const auto& c : cases) {
        auto op = make_op<CVTUpdateAccountDataOperation>();
        op->bag = CVTAccountDetailUpdate{c.image, c.name, env.main_record(ann)};
        env.run({op});
        EXPECT_FALSE(op->error());
        env.write([&](os::Transaction& t) {
            auto a = t.fetch_existing<CVTAccount>(ann);
            EXPECT_EQ(a->name(), c.expected_name);
            EXPECT_EQ(a->imageData(), c.expected_image);
        });
    }
    // One key after three updates: only the accepted picture drops a cached image, while the
    // name-only update and the rejected picture drop none.
    EXPECT_EQ(forgotten, std::vector<std::string>{"ann@vantor.test_64.0_false_256_256"});

    auto missing = make_op<CVTUpdateAccountDataOperation>();
    env.run({missing});
    ASSERT_TRUE(missing->error());
    EXPECT_TRUE(missing->error()->is(data_error::missing_account));
}

TEST_F(OperationTest, TheUnifiedAccountIsMadeOnceWithThirteenFolders) {
    auto first = make_op<CVTAllAccountCreateOperation>();
    env.run({first});
    ASSERT_TRUE(first->typed_result());
    // An older store lacking two folders gets exactly those back.
    env.write([&](os::Transaction& t) {
        // Takes the folders from thirteen to eleven while the account itself stays, so the second
        // run has to repair rather than create.
        for (auto& f : t.fetch_all<CVTFolder>(os::fetch_of<CVTFolder>().where(
                 os::key("folderType")
                     .in(std::vector<os::Value>{raw_value(folder_type::spam), raw_value(folder_type::social)})))) {
            t.remove(f);
        }
    });
    auto second = make_op<CVTAllAccountCreateOperation>();
    env.run({second});
    // The same result from both runs shows that the existing account was found and reused.
    EXPECT_EQ(second->typed_result(), first->typed_result());
    env.write([&](os::Transaction& t) {
        // The fetch has no filter, so a size of 1 also rules out a second unified account.
        auto unified = t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>());
        ASSERT_EQ(unified.size(), 1u);
        EXPECT_EQ(unified[0]->mail(), "All");
        EXPECT_EQ(unified[0]->name(), "All Accounts");
        EXPECT_EQ(unified[0]->order(), -1);
        EXPECT_EQ(unified[0]->accountType(), raw_value(account_type::all));
        auto folders = unified[0]->folders();
        // Counted on the list and not on the map below, where two folders of one type would
        // collapse into one entry.
        ASSERT_EQ(folders.size(), 13u);
        std::map<int, std::tuple<std::string, std::string, int>> by_type;
        for (auto& f : folders) by_type[f->folderType()] = {*f->path(), *f->gmailLabelId(), f->folder_visible()};
        EXPECT_EQ(by_type[raw_value(folder_type::all_mail)], std::make_tuple("ALL MAIL", "ALL MAIL", 1));
        EXPECT_EQ(by_type[raw_value(folder_type::inbox)], std::make_tuple("Inbox", "INBOX", 1));
        // Social and spam are the two folders that were put back, so these lines also check that a
        // restored folder gets its own visibility: 0 for social, 1 for spam.
        EXPECT_EQ(by_type[raw_value(folder_type::social)], std::make_tuple("Social", "SOCIAL", 0));
        EXPECT_EQ(by_type[raw_value(folder_type::spam)], std::make_tuple("Spam", "SPAM", 1));
    });
}

TEST_F(OperationTest, PushAccountsAreTheEnabledGmailAccounts) {
    // Without any stored account there is nothing to push, and that counts as success.
    auto empty = make_op<CVTPushMultipleAccountOperation>();
    env.run({empty});
    EXPECT_FALSE(empty->error());

    env.account("All", account_state::enabled, -1, account_type::all);
    auto ann = env.account("ann@vantor.test", account_state::enabled, 1);
    env.account("bob@vantor.test", account_state::disabled, 0);
    env.alias(ann, "team@vantor.test");
    auto cid = env.account("cid@vantor.test", account_state::enabled, 0);
    auto shadows = make_op<CVTGmailAccountsShadowDataOperation>();
    env.run({shadows});
    auto list = shadows->typed_result();
    ASSERT_TRUE(list);
    std::vector<std::string> mails;
    for (auto& s : *list) mails.push_back(s->mail);
    // Bob is disabled, "All" is unified and the team address is an alias, so all three drop out.
    // The rest follow their order, cid at 0 before ann at 1, although ann was created first.
    EXPECT_EQ(mails, (std::vector<std::string>{"cid@vantor.test", "ann@vantor.test"}));

    auto multiple = make_op<CVTPushMultipleAccountOperation>();
    env.run({multiple});
    EXPECT_FALSE(multiple->error());

    // Switching notifications off reaches the push step and changes nothing stored.
    env.write([&](os::Transaction& t) {
        // Seeded with a state other than the one requested below, so that a write by the push step
        // would show.
        t.fetch_existing<CVTAccount>(cid)->set_pushState(raw_value(push_condition::p_add));
    });
    std::promise<std::optional<CVTError>> done;
    CVTAccountManager::shared()->set_account_push(env.main_record(cid), push_condition::p_remove,
                                                  [&](std::optional<CVTError> error) { done.set_value(error); });
    // Blocks without turning the main queue, so this wait ends only if the completion arrives from
    // another thread. It also keeps the promise alive until the callback has used it.
    EXPECT_EQ(done.get_future().get(), std::nullopt);
    env.write([&](os::Transaction& t) {
        EXPECT_EQ(t.fetch_existing<CVTAccount>(cid)->pushState(), raw_value(push_condition::p_add));
    });
}

// Removal against the test server's revocation endpoint.
class RemoveTest : public OperationTest {
protected:
    // Both statics are set up on the first call, so one running server is shared by later calls.
    // The account is added before the server starts.
    static testpeer::GmailTestServer& server() {
        static testpeer::GmailTestServer peer;
        static bool started = [] {
            peer.add_account("ann@vantor.test", "Ann");
            return peer.start();
        }();
        EXPECT_TRUE(started);
        return peer;
    }
    void SetUp() override {
        OperationTest::SetUp();
        auto settings = GoogleSettings::defaults();
        // Sends the revocation to the local server. The settings are global, which is why TearDown
        // resets them.
        settings.revocation_url = server().base_url() + "/revoke";
        settings.client_id = "test-client";
        GoogleSettings::set_current(settings);
    }
    void TearDown() override {
        GoogleSettings::reset_current();
        OperationTest::TearDown();
    }
};

TEST_F(RemoveTest, RemovingDeletesSecretAndFilesAfterCommitAndRevokesTheGrant) {
    env.account("All", account_state::enabled, -1, account_type::all);
    auto ann = env.account("ann@vantor.test", account_state::enabled, 0);
    auto bob = env.account("bob@vantor.test", account_state::enabled, 1);
    auto cid = env.account("cid@vantor.test", account_state::enabled, 2);
    env.folder(bob, folder_type::inbox, "INBOX");
    // The id and the folder path are copied out now because both are needed after the account has
    // been deleted.
    auto [zguid, folder] = env.write([&](os::Transaction& t) {
        auto a = t.fetch_existing<CVTAccount>(ann);
        return std::make_pair(*a->zguid(), CVTPathUtility::create_account_folders(*a));
    });
    auto issued = server().issue_tokens("ann@vantor.test");
    // Tokens are filed under the account's zguid, not its mail.
    env.tokens->set(zguid, CVTTokenSet{issued.access_token, {}, issued.refresh_token});
    // Empties the request log so that the count below covers only what the removal sends.
    server().clear_requests();

    // Kept past the deletion: the second removal at the end needs a record whose stored account is
    // gone.
    auto ann_record = env.main_record(ann);
    CVTAccountManager::shared()->select_account(ann_record, false);
    std::promise<std::optional<CVTError>> done;
    CVTAccountManager::shared()->remove_account(env.main_record(ann),
                                                [&](std::optional<CVTError> e) { done.set_value(e); });
    auto future = done.get_future();
    // Turns the main queue while waiting, so that work posted there during the removal can run; a
    // plain get() would hold it up.
    ASSERT_TRUE(main_queue::spin_until([&] { return future.wait_for(0s) == std::future_status::ready; }, 30s));
    EXPECT_EQ(future.get(), std::nullopt);

    auto revocations = [&] {
        int count = 0;
        for (auto& r : server().requests()) count += r.path == "/revoke";
        return count;
    };
    EXPECT_EQ(revocations(), 1);
    EXPECT_FALSE(env.tokens->get(zguid));
    EXPECT_FALSE(std::filesystem::exists(folder));
    auto now = accounts();
    // Ask with contains() before using now[...] on this mail, since operator[] would insert a
    // missing key.
    EXPECT_FALSE(now.contains("ann@vantor.test"));
    // Closing the gap left by ann moves bob from 1 to 0 and cid from 2 to 1. With two enabled real
    // accounts left, the unified account stays enabled, which is why the test seeds cid.
    EXPECT_EQ(now["bob@vantor.test"].first, 0);
    EXPECT_EQ(now["cid@vantor.test"].first, 1);
    EXPECT_EQ(now["All"].second, raw_value(account_state::enabled));
    // The selection moved off the removed account.
    ASSERT_TRUE(CVTAccountManager::shared()->my_selected_account);
    EXPECT_NE(CVTAccountManager::shared()->my_selected_account->object_id(), ann);
    (void)cid;

    // Removing it again: missing_account, and nothing after the deletion step runs.
    auto again = make_op<CVTRemoveAccountOperation>();
    again->account = ann_record;
    env.run({again});
    ASSERT_TRUE(again->error());
    EXPECT_TRUE(again->error()->is(data_error::missing_account));
    EXPECT_EQ(revocations(), 1);  // nothing is revoked for a deletion that did not happen
}

}  // namespace
