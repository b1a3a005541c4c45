#include <gtest/gtest.h>

#include <glib.h>
#include <sqlite3.h>

#include <fstream>
#include <future>
#include <iterator>
#include <set>

#include "Accounts/AddAccount/CVTAddAccountDataOperation.h"
#include "Accounts/AddAccount/CVTAddAccountOperation.h"
#include "Accounts/AddAccount/CVTFetchAccountInfoOperation.h"
#include "Accounts/LocalInfo/CVTLocalInfo.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Services/CVTAccountsHooks.h"
#include "Accounts/Startup/CVTAccountCheckAddFirstOperation.h"
#include "AccountsPeer.h"
#include "AccountsTestEnvironment.h"
#include "Store/Model/CVTSignature.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// Answers the post-sign-in sheet at once, as a user pressing continue would.
class ScriptedSheet : public CVTAddAccountSheetPresenter {
public:
    explicit ScriptedSheet(CVTAccountPushNewsletterChoose answer) : answer_(answer) {}
    void present_add_account_sheet(std::shared_ptr<CVTAccountShadow> shadow,
                                   std::shared_ptr<CVTAddAccountResultViewControllerProtocol> result) override {
        // A missing shadow is noted as an empty string, so the size of `shown` still tells how
        // often the sheet was presented.
        shown.push_back(shadow ? shadow->mail : "");
        // The answer is given inside the presenting call, so the operation gets its choice before
        // this method returns.
        result->add_account_did_choose(answer_);
    }
    std::vector<std::string> shown;

private:
    CVTAccountPushNewsletterChoose answer_;
};

// An opener whose page the user never answers.
class UnansweredOpener : public BrowserOpener {
public:
    // Drops the callback without calling it, so the sign-in stays pending until a time-out or a
    // cancel ends it.
    void open(const std::string&, Done) override {}
};

class AddAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts the server on its first use in the binary. The log is cleared afterwards because
        // the sign-in test counts requests, and those of an earlier test would be counted too.
        test::use_accounts_peer();
        server().clear_requests();
        auto manager = CVTAccountManager::shared();
        manager->my_selected_account.reset();
        manager->my_selected_folder.reset();
    }
    void TearDown() override {
        test::forget_accounts_peer();
        // Runs before `env` is destroyed, so the shared manager lets go of records whose store is
        // about to close.
        auto manager = CVTAccountManager::shared();
        manager->my_selected_account.reset();
        manager->my_selected_folder.reset();
    }
    testpeer::GmailTestServer& server() { return test::accounts_peer(); }

    // Runs one whole sign-in and returns the finished operation, whose error the caller reads. If
    // it does not finish within the limit of env.run, the failure is recorded there, but the
    // operation is still returned and the test goes on.
    std::shared_ptr<CVTAddAccountOperation> add(const std::string& hint,
                                                std::shared_ptr<BrowserOpener> opener = nullptr) {
        auto op = make_op<CVTAddAccountOperation>();
        op->mail = hint;
        op->flow_delegate = CVTSignInHolder::shared();
        op->add_account_controller = sheet;
        op->opener = opener ? opener : std::make_shared<FetchingBrowserOpener>();
        env.run({op});
        return op;
    }
    // Aliases come back as well, since this fetch also matches CVTAlias records: one account with
    // one alias counts as two.
    std::vector<std::shared_ptr<CVTAccount>> stored() {
        return env.write([](os::Transaction& t) { return t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>()); });
    }
    // The store's file and its write-ahead log, as bytes.
    std::string database_bytes() {
        std::string bytes;
        // Recent commits may still sit in the write-ahead log, so the main file alone could miss
        // them. A file that does not exist adds nothing.
        for (auto suffix : {"", "-wal"}) {
            std::ifstream in(env.database_file().string() + suffix, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), {});
        }
        return bytes;
    }

    test::AccountsTestEnvironment env;
    std::shared_ptr<ScriptedSheet> sheet = std::make_shared<ScriptedSheet>(CVTAccountPushNewsletterChoose{true, false});
};

// Follows one sign-in from the server's data to the record, the alias, the files folder, the token
// store and the selection, then signs in again to show that the record is reused while its tokens
// are replaced.
TEST_F(AddAccountTest, SignInStoresTheAccountItsTokensFoldersAndAliases) {
    server().add_account("new.user@vantor.test", "New User");
    server().add_send_as("new.user@vantor.test", {"team@vantor.test", "The Team", "<b>Team</b>", "", false});

    auto op = add("new.user@vantor.test");
    ASSERT_FALSE(op->error()) << op->error()->text();
    EXPECT_EQ(sheet->shown, std::vector<std::string>{"new.user@vantor.test"});

    // The lambda hands out copies of the zguid and the folder path for use after the transaction.
    // Its checks are EXPECT ones because an ASSERT returns without a value, which a lambda
    // returning a pair cannot do.
    auto [zguid, folder] = env.write([&](os::Transaction& t) {
        auto a = t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(os::key("mail") == "new.user@vantor.test"));
        EXPECT_TRUE(a);
        EXPECT_EQ(a->name(), "New User");
        EXPECT_EQ(a->accountType(), raw_value(account_type::gmail));
        EXPECT_EQ(a->accountState(), raw_value(account_state::enabled));
        EXPECT_FALSE(a->userId().value_or("").empty());
        EXPECT_FALSE(a->imageData().value_or(os::Blob{}).empty());  // the avatar, fetched without the token
        // The fixture's sheet answers true for the first choice and false for the second, which
        // arrive here as p_add and none.
        EXPECT_EQ(a->pushState(), raw_value(push_condition::p_add));
        EXPECT_EQ(a->newsletterState(), raw_value(newsletter_condition::none));
        EXPECT_EQ(a->order(), 0);
        auto aliases = a->aliases();
        EXPECT_EQ(aliases.size(), 1u);
        if (!aliases.empty()) {
            EXPECT_EQ(aliases[0]->mail(), "team@vantor.test");
            EXPECT_EQ(aliases[0]->name(), "The Team");
        }
        EXPECT_GE(a->signatures_count(), 1u);
        return std::make_pair(*a->zguid(), env.files() / *a->zguid());
    });
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // Tokens in the token store only.
    auto tokens = env.tokens->get(zguid);
    ASSERT_TRUE(tokens);
    EXPECT_FALSE(tokens->access.empty());
    EXPECT_FALSE(tokens->refresh.empty());
    // Searching the raw files finds a token in clear whatever table or column it was written to,
    // where reading the record would show only its own fields.
    auto bytes = database_bytes();
    EXPECT_EQ(bytes.find(tokens->access), std::string::npos);
    EXPECT_EQ(bytes.find(tokens->refresh), std::string::npos);

    // Without this flag the header check below would pass when no picture was requested at all.
    bool picture_fetched = false;
    for (const auto& request : server().requests()) {
        if (!request.path.starts_with("/avatar/")) continue;
        picture_fetched = true;
        for (const auto& [name, value] : request.headers) EXPECT_NE(name, "Authorization") << value;
    }
    EXPECT_TRUE(picture_fetched);

    // The IP look-up went to the test server, which answered it; no outside service was asked.
    int look_ups = 0;
    // Each comparison adds 0 or 1, so the sum is the number of look-ups.
    for (const auto& request : server().requests()) look_ups += request.path == "/local-info/check_ip.cgi";
    EXPECT_EQ(look_ups, 1);
    EXPECT_EQ(CVTLocalInfo::shared().my_ip(), "127.0.0.1");

    // The new account is the selected one.
    ASSERT_TRUE(main_queue::spin_until([] { return CVTAccountManager::shared()->my_selected_account != nullptr; }, 5s));
    EXPECT_EQ(CVTAccountManager::shared()->my_selected_account->mail(), "new.user@vantor.test");

    // Signing in again with the same address (a revoked grant, say): the same account takes the new tokens,
    // without the sheet.
    sheet->shown.clear();
    auto again = add("new.user@vantor.test");
    ASSERT_FALSE(again->error()) << again->error()->text();
    EXPECT_TRUE(sheet->shown.empty());
    EXPECT_EQ(stored().size(), 2u);  // the account and its alias
    auto renewed = env.tokens->get(zguid);
    ASSERT_TRUE(renewed);
    // Both tokens must change: a new access token beside the old refresh token would stop working
    // once it expired, if the old grant had been revoked.
    EXPECT_NE(renewed->access, tokens->access);
    EXPECT_NE(renewed->refresh, tokens->refresh);
}

// Tokens that cannot be kept (a locked keyring).
class RefusingTokenStore : public MemoryTokenStore {
public:
    // Fails before anything is kept. The "Secret" domain lets the test see that this very error
    // reaches the operation's caller.
    std::expected<void, CVTError> set(const std::string&, const CVTTokenSet&) override {
        return std::unexpected(CVTError::platform("Secret", 2, "keyring locked"));
    }
};

// Covers both sides of a missing token: a new sign-in whose tokens are refused must leave no
// record, while an existing record without tokens must be reused and filled.
TEST_F(AddAccountTest, TokensThatCannotBeKeptLeaveNoAccountThatCannotSignIn) {
    server().add_account("kim@vantor.test", "Kim");
    env.services->hooks<TokenStoreHooks>().object = std::make_shared<RefusingTokenStore>();
    auto refused = add("kim@vantor.test");
    // The working store goes back before the asserts, because a failing ASSERT leaves the test at
    // once and the second half needs a store that accepts tokens.
    env.services->hooks<TokenStoreHooks>().object = env.tokens;
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(refused->error()->is_domain("Secret")) << refused->error()->text();  // the flow's error, which its caller shows
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(sheet->shown.empty());

    // An account left without tokens by an earlier version signs in again and works.
    auto kept = env.account("kim@vantor.test");
    // The record made by env.account has no tokens, so this sign-in has to find it by its address;
    // the same object id below proves that no second record was made.
    auto op = add("kim@vantor.test");
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto all = stored();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->object_id(), kept);
    auto tokens = env.tokens->get(*all[0]->zguid());
    ASSERT_TRUE(tokens);
    EXPECT_FALSE(tokens->refresh.empty());
}

// A token store that tells which accounts it holds secrets for.
class ListedTokenStore : public MemoryTokenStore {
public:
    std::expected<void, CVTError> set(const std::string& zguid, const CVTTokenSet& tokens) override {
        // Noted before the base class stores the tokens, and erased likewise on removal, so `held`
        // follows the calls themselves.
        held.insert(zguid);
        return MemoryTokenStore::set(zguid, tokens);
    }
    std::expected<void, CVTError> remove(const std::string& zguid) override {
        held.erase(zguid);
        return MemoryTokenStore::remove(zguid);
    }
    // Lets a test find leftover secrets without knowing the zguid, which is made during the
    // sign-in and lost when the record is not committed.
    std::set<std::string> held;
};

// A fault only the commit finds: a deferred reference to no row, made when the statement runs on the account
// table. Dropped again with an empty statement.
void fail_commits_on(const std::filesystem::path& database, const std::string& statement) {
    sqlite3* db = nullptr;
    // Opens a connection of its own beside the store's. A failing ASSERT here leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // Dropping first makes the call repeatable and lets the fault move from one kind of statement
    // to another.
    std::string sql = "DROP TRIGGER IF EXISTS commit_fault_on_account; DROP TABLE IF EXISTS commit_fault;";
    if (!statement.empty()) {
        // Since the reference is checked only at COMMIT, the trigger's insert succeeds and the
        // account's own statement seems to work; the whole transaction then fails at its end.
        // SQLite enforces this only on a connection with foreign keys switched on, so the fault
        // relies on the store's connection having them on.
        sql += "CREATE TABLE commit_fault (account INTEGER REFERENCES \"CVTAccount\"(\"Z_ID\") DEFERRABLE INITIALLY DEFERRED);"
               "CREATE TRIGGER commit_fault_on_account AFTER " + statement + " ON \"CVTAccount\" "
               "BEGIN INSERT INTO commit_fault VALUES (-1); END;";
    }
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The token store is not part of the database transaction, so a failed commit does not undo a
// token write by itself. The test checks both ways back: a new account's secret is gone, and a
// known account's earlier secret is there again.
TEST_F(AddAccountTest, AnAccountThatFailsToCommitLeavesTheKeyringAsItWas) {
    server().add_account("lee@vantor.test", "Lee");
    auto tokens = std::make_shared<ListedTokenStore>();
    env.services->hooks<TokenStoreHooks>().object = tokens;

    // A new account: its secret goes with the record that never landed.
    fail_commits_on(env.database_file(), "INSERT");
    auto refused = add("lee@vantor.test");
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(stored().empty());
    // No zguid may remain, whether the tokens were written and taken out again or not written at
    // all.
    EXPECT_TRUE(tokens->held.empty());

    fail_commits_on(env.database_file(), "");
    auto added = add("lee@vantor.test");
    ASSERT_FALSE(added->error()) << added->error()->text();
    ASSERT_EQ(tokens->held.size(), 1u);
    // The only entry belongs to the account just added, so its zguid can be read without a fetch.
    auto zguid = *tokens->held.begin();
    // Taken before the second sign-in, as the value to compare with afterwards.
    auto kept = tokens->get(zguid);

    // Signing in again: the account keeps the secret it had.
    fail_commits_on(env.database_file(), "UPDATE");
    auto again = add("lee@vantor.test");
    // The fault and the replaced hook are undone before the asserts, so a failing one cannot skip
    // this.
    fail_commits_on(env.database_file(), "");
    env.services->hooks<TokenStoreHooks>().object = env.tokens;
    ASSERT_TRUE(again->error());
    EXPECT_EQ(tokens->held, std::set<std::string>{zguid});
    // Compares the whole token set: the second sign-in received new tokens, and none of them may
    // stay.
    EXPECT_EQ(tokens->get(zguid), kept);
}

// A sign-in left waiting in the browser holds the account queue: asking to add again ends it.
TEST_F(AddAccountTest, ASecondAddCancelsTheSignInWaitingInTheBrowser) {
    // The manager builds its own operation and takes no opener as an argument, so the browser is
    // replaced through the service hook.
    auto& browser = env.services->hooks<BrowserOpenerHooks>().object;
    auto previous = browser.load();
    browser = std::make_shared<UnansweredOpener>();
    auto manager = CVTAccountManager::shared();
    // Gives the holder's flow only while it is unfinished, so one that has already ended does not
    // count as waiting.
    auto pending_flow = [] {
        auto flow = CVTSignInHolder::shared()->my_gmail_oauth_flow();
        return flow && !flow->is_completed() ? flow : nullptr;
    };
    // The futures are polled with a zero wait inside spin_until: blocking on them here would stop
    // the main queue that the sign-in may need in order to finish.
    std::promise<std::optional<CVTError>> first, second;
    manager->add_account("one@vantor.test", sheet, [&](std::optional<CVTError> e) { first.set_value(e); });
    ASSERT_TRUE(main_queue::spin_until([&] { return pending_flow() != nullptr; }, 5s));
    // Kept to tell the second flow from the first by pointer. Holding it also keeps its address
    // from being used again for the second one.
    auto first_flow = pending_flow();
    // Nothing cancels the first sign-in by hand; this call alone must end it, and its callback
    // must report user_canceled.
    manager->add_account("two@vantor.test", sheet, [&](std::optional<CVTError> e) { second.set_value(e); });
    auto first_done = first.get_future();
    ASSERT_TRUE(main_queue::spin_until([&] { return first_done.wait_for(0s) == std::future_status::ready; }, 5s));
    auto first_error = first_done.get();
    ASSERT_TRUE(first_error);
    EXPECT_TRUE(first_error->is(gmail_error::user_canceled));
    // The second sign-in now waits in its turn; a quit ends it the same way.
    ASSERT_TRUE(main_queue::spin_until([&] { return pending_flow() && pending_flow() != first_flow; }, 5s));
    CVTSignInHolder::shared()->cancel_pending();
    auto second_done = second.get_future();
    ASSERT_TRUE(main_queue::spin_until([&] { return second_done.wait_for(0s) == std::future_status::ready; }, 5s));
    auto second_error = second_done.get();
    ASSERT_TRUE(second_error);
    EXPECT_TRUE(second_error->is(gmail_error::user_canceled));
    // Restored once both sign-ins have ended, so neither can pick up the usual opener.
    browser = previous;
    EXPECT_TRUE(stored().empty());
}

TEST_F(AddAccountTest, AnAliasOfAnotherAccountBecomesAnAccountOfItsOwn) {
    server().add_account("bob@vantor.test", "Bob");
    auto ann = env.account("ann@vantor.test");
    // The alias carries the address that is about to sign in but belongs to the other account, so
    // a search by address alone would hit it.
    auto alias = env.alias(ann, "bob@vantor.test");
    auto op = add("bob@vantor.test");
    ASSERT_FALSE(op->error()) << op->error()->text();
    env.write([&](os::Transaction& t) {
        // The old alias must be gone rather than converted; the fetch by address below would
        // otherwise be able to match it too.
        EXPECT_FALSE(t.fetch_existing<CVTAccount>(alias));
        auto bob = t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(os::key("mail") == "bob@vantor.test"));
        ASSERT_TRUE(bob);
        EXPECT_EQ(bob->alias(), 0);
        EXPECT_EQ(t.fetch_existing<CVTAccount>(ann)->order(), 0);
        // The existing account keeps order 0 and the new one goes behind it.
        EXPECT_EQ(bob->order(), 1);
    });
}

// Three ways for a sign-in to end without an account: the page refuses, the time runs out, or the
// holder cancels. All of them report user_canceled, and the store and the sheet stay untouched
// throughout.
TEST_F(AddAccountTest, RefusalCancelAndTimeOutStoreNothing) {
    auto refused = add("nobody@vantor.test");  // the page refuses an unknown address
    ASSERT_TRUE(refused->error());
    EXPECT_TRUE(refused->error()->is(gmail_error::user_canceled));

    // Built by hand because add offers no way to set the time-out. It also leaves the address hint
    // unset.
    auto op = make_op<CVTAddAccountOperation>();
    op->flow_delegate = CVTSignInHolder::shared();
    op->add_account_controller = sheet;
    op->opener = std::make_shared<UnansweredOpener>();
    op->sign_in_timeout = 300ms;
    env.run({op});
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(gmail_error::user_canceled));

    // A pending sign-in ends at once when the holder cancels it.
    auto pending = make_op<CVTAddAccountOperation>();
    pending->flow_delegate = CVTSignInHolder::shared();
    pending->add_account_controller = sheet;
    pending->opener = std::make_shared<UnansweredOpener>();
    // env.run would wait for the end of the operation, which here comes only from the cancel
    // below, so a separate queue leaves the test free to act while the sign-in is pending.
    OperationQueue queue("pending", 1);
    queue.add_operation(pending);
    // Cancelling before the flow is registered with the holder would have nothing to end, so the
    // test first waits for it to appear.
    ASSERT_TRUE(main_queue::spin_until(
        [] {
            auto flow = CVTSignInHolder::shared()->my_gmail_oauth_flow();
            return flow && !flow->is_completed();
        },
        5s));
    CVTSignInHolder::shared()->cancel_pending();
    ASSERT_TRUE(main_queue::spin_until([&] { return pending->is_finished(); }, 5s));
    ASSERT_TRUE(pending->error());
    EXPECT_TRUE(pending->error()->is(gmail_error::user_canceled));
    EXPECT_EQ(CVTSignInHolder::shared()->my_gmail_oauth_flow(), nullptr);  // an ended sign-in is let go

    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(sheet->shown.empty());
}

TEST_F(AddAccountTest, ASignInThatGoogleAnswersWithARateLimitSaysItIsBusyAndToTryAgain) {
    server().add_account("busy.user@vantor.test", "Busy User");
    std::optional<CVTError> shown;
    // Captures a copy of the error that would be shown. The hook refers to a local of this test,
    // so it must not be called after the test has returned.
    env.services->hooks<CVTAccountsHooks>().show_error = [&](const CVTError& error) { shown = error; };
    testpeer::Fault busy;
    // Hits the token request, so the browser step succeeds and the failure comes only when the
    // code is exchanged for tokens.
    busy.path_prefix = "/token";
    busy.status = 429;
    server().inject_fault(busy);
    auto op = add("busy.user@vantor.test");
    // The server is shared by the tests of this binary; a fault left in place would break later
    // sign-ins.
    server().clear_faults();
    ASSERT_TRUE(op->error());
    // The operation only carries the error; this call passes it on to the show_error hook, whose
    // text is checked next.
    CVTCreateAccountManagerOperation::report_error(op);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->localized_description().find("busy"), std::string::npos) << shown->localized_description();
    EXPECT_NE(shown->localized_description().find("try again"), std::string::npos) << shown->localized_description();
    EXPECT_TRUE(stored().empty());
}

TEST_F(AddAccountTest, StoredAddressesAreTrimmedAndLowerCased) {
    // Builds a signed-in session without a server. The token contains the address exactly as
    // received, so the final check can tell which case's tokens were kept. The address is moved
    // only after the token has been made from it.
    auto info = [](std::string mail) {
        auto i = std::make_shared<CVTAccountInfo>();
        i->auth = std::make_shared<CVTAuthorizationSession>();
        i->auth->state.access_token = "access-" + mail;
        i->auth->user_email = std::move(mail);
        return i;
    };
    // The same address in another case is the same account, signed in again with the new tokens.
    struct Case {
        std::string received;
        bool again;
    };
    // The order matters: the first case creates the account, and the two after it must find that
    // same record.
    const Case cases[] = {
        {" Mixed.Case@Vantor.TEST\t", false},
        {"mixed.case@vantor.test", true},
        {"MIXED.CASE@VANTOR.TEST", true},
    };
    for (const auto& c : cases) {
        auto op = make_op<CVTAddAccountDataOperation>();
        op->account_info = info(c.received);
        env.run({op});
        ASSERT_FALSE(op->error()) << c.received << " " << op->error()->text();
        EXPECT_EQ(op->signed_in_again, c.again) << c.received;
    }
    auto all = stored();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->mail(), "mixed.case@vantor.test");
    // The last case's token is in place, so a repeated sign-in replaces the tokens while the
    // stored address stays in lower case.
    EXPECT_EQ(env.tokens->get(*all[0]->zguid())->access, "access-MIXED.CASE@VANTOR.TEST");

    // Without a session or an address nothing is stored.
    auto no_session = make_op<CVTAddAccountDataOperation>();
    // The two inputs fail at different steps: this one has no session at all, the other has a
    // session with an empty address. Each must give its own error.
    no_session->account_info = std::make_shared<CVTAccountInfo>();
    auto no_mail = make_op<CVTAddAccountDataOperation>();
    no_mail->account_info = info("");
    env.run({no_session});
    env.run({no_mail});
    EXPECT_TRUE(no_session->error()->is(gmail_error::missing_oauth_state));
    EXPECT_TRUE(no_mail->error()->is(data_error::missing_email));
    EXPECT_EQ(stored().size(), 1u);
}

TEST(AccountInfo, WhoSignedInComesFromTheSessionThenProfileThenUserInfo) {
    // Makes an unsigned token of header, payload and an empty third part. GLib writes plain base64
    // with padding instead of the URL form usual in such tokens, so the reader has to accept that
    // as well. The encoded payload is GLib memory and is released with g_free.
    auto jwt = [](const std::string& claims) {
        gchar* payload = g_base64_encode(reinterpret_cast<const guchar*>(claims.data()), claims.size());
        std::string token = std::string("e30.") + payload + ".";
        g_free(payload);
        return token;
    };
    AuthState state;
    state.id_token = jwt(R"({"sub":"42","email":"ann@vantor.test","email_verified":true})");
    auto session = CVTAuthorizationSession::from_state(state);
    EXPECT_EQ(session->user_id, "42");
    EXPECT_EQ(session->user_email, "ann@vantor.test");
    // The JSON true arrives as the text "1", because the session keeps this claim as a string.
    EXPECT_EQ(session->email_verified, "1");

    struct Case {
        std::string session_email;
        std::optional<nlohmann::json> profile;
        std::optional<nlohmann::json> user_info;
        std::optional<std::string> email;
        std::optional<std::string> user_id;
    };
    // The session's address wins over the other two; without it the profile's is used, then the
    // user info's. An empty profile address is passed over, yet an empty id is returned as it
    // stands rather than as no value. In the last row the address is a number, which counts as
    // none.
    const Case cases[] = {
        {"s@x.test", nlohmann::json{{"emailAddress", "p@x.test"}}, nlohmann::json{{"email", "u@x.test"}, {"id", "7"}},
         "s@x.test", "7"},
        {"", nlohmann::json{{"emailAddress", "p@x.test"}}, nlohmann::json{{"email", "u@x.test"}}, "p@x.test",
         std::nullopt},
        {"", nlohmann::json{{"emailAddress", ""}}, nlohmann::json{{"email", "u@x.test"}, {"id", ""}}, "u@x.test", ""},
        {"", std::nullopt, nlohmann::json{{"email", 5}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        CVTAccountInfo info;
        info.auth = std::make_shared<CVTAuthorizationSession>();
        info.auth->user_email = c.session_email;
        // value() throws if parsing failed, so the row with the numeric address also shows that a
        // wrong type does not make the whole reply unreadable.
        if (c.profile) info.profile = gmail::Profile::from_json(*c.profile).value();
        if (c.user_info) info.user_info = gmail::UserInfo::from_json(*c.user_info).value();
        EXPECT_EQ(info.email(), c.email);
        EXPECT_EQ(info.user_id(), c.user_id);
    }
}

TEST_F(AddAccountTest, PicturesComeOnlyOverHttpsOrLoopbackAndWithinTheCap) {
    test::LoopbackHttpServer http;
    // Closes each connection after one reply, so stopping the server does not wait for idle ones.
    http.server().set_keep_alive_max_count(1);
    http.server().Get("/big.png", [](const httplib::Request&, httplib::Response& res) {
        // One byte over the cap, the smallest body that must be refused.
        res.set_content(std::string(CVTFetchPictureOperation::max_picture_bytes + 1, 'x'), "image/png");
    });
    http.server().Get("/small.png",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("png", "image/png"); });
    http.server().Get("/away.png", [](const httplib::Request&, httplib::Response& res) {
        // The first address is on loopback and allowed, but the redirect leads to plain http
        // elsewhere, so checking only the starting address would not be enough.
        res.set_redirect("http://example.invalid/pic.png");
    });
    http.start();
    struct Case {
        std::string url;
        bool fetched;
    };
    // Only the small loopback picture may arrive. The others break one rule each: too large, plain
    // http to another host, a file address, and a redirect that leaves loopback.
    const Case cases[] = {
        {http.url("/small.png"), true}, {http.url("/big.png"), false},  {"http://example.invalid/pic.png", false},
        {"file:///etc/passwd", false},  {http.url("/away.png"), false},
    };
    for (const auto& c : cases) {
        auto op = make_op<CVTFetchPictureOperation>();
        op->picture_url = c.url;
        env.run({op});
        // Exactly one of result and error must be set, so a refused picture is reported as an
        // error and not as a silent empty result.
        EXPECT_EQ(op->result().has_value(), c.fetched) << c.url;
        EXPECT_EQ(op->error().has_value(), !c.fetched) << c.url;
    }
}

}  // namespace
