/*
 * Checks how a Gmail send-as list ends up in the object store: which aliases and signatures
 * appear, which records stay untouched, and how failed requests and missing inputs end. Each test
 * creates accounts through the shared environment, runs operations and then compares what rows()
 * reads back. Full list operations go through the peer server and so need an account from
 * signed_in(), while merge() feeds a ready list to the sync step and needs no tokens. Accounts
 * reach the operations as shadows, so the record must be written before its shadow is taken.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Accounts/Aliases/CVTAliasGmailOperations.h"
#include "Accounts/Aliases/CVTAliasListOperations.h"
#include "Platform/Google/TokenSetAuthorization.h"
#include "AccountsPeer.h"
#include "AccountsTestEnvironment.h"
#include "LogCapture.h"
#include "Store/Model/CVTSignature.h"

using namespace vantor;
using json = nlohmann::json;

namespace {

// Flat copy of one stored account or alias, so whole records can be compared with one expectation
// after the transaction that read them has ended.
struct Row {
    std::string mail;
    int alias;
    int state;
    std::optional<std::string> name;
    std::string owner;  // the owner's mail for an alias
    int gmail_signatures;
    // Counts default signatures that are not Gmail ones; a signature with both marks is counted in
    // gmail_signatures alone.
    int default_signatures;
    // No value means there is no Gmail signature or it has no HTML, while an empty string is a
    // signature whose HTML is empty. The tests expect both cases, so the two must not be merged.
    std::optional<std::string> gmail_html;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Row. An absent optional prints as "-", which keeps it apart from an empty string in failure
// messages.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.mail << " alias=" << r.alias << " state=" << r.state << " name=" << r.name.value_or("-")
        << " owner=" << r.owner << " gmail=" << r.gmail_signatures << " default=" << r.default_signatures
        << " html=" << r.gmail_html.value_or("-");
}

class AliasTest : public ::testing::Test {
protected:
    void SetUp() override { test::use_accounts_peer(); }
    void TearDown() override { test::forget_accounts_peer(); }

    // An account of the store signed in at the peer.
    os::ObjectID signed_in(const std::string& mail, account_state state = account_state::enabled) {
        auto id = env.account(mail, state);
        // Tokens are stored under the account's zguid, not its mail, so it is read back from the
        // record first.
        auto zguid = env.write([&](os::Transaction& t) { return *t.fetch_existing<CVTAccount>(id)->zguid(); });
        auto tokens = test::accounts_peer().issue_tokens(mail);
        AuthState auth;
        auth.access_token = tokens.access_token;
        auth.refresh_token = tokens.refresh_token;
        // An expiry one hour ahead keeps the access token current for the length of a test.
        auth.expires_at = AuthState::Clock::now() + std::chrono::hours(1);
        env.tokens->set(zguid, token_set_of(auth.serialize()));
        return id;
    }
    std::shared_ptr<CVTAccountShadow> shadow(const os::ObjectID& id) {
        return env.write(
            [&](os::Transaction& t) { return std::make_shared<CVTAccountShadow>(*t.fetch_existing<CVTAccount>(id)); });
    }
    // Keyed by mail, so two records with the same address would collapse into one entry. The size
    // checks therefore count distinct addresses, not records.
    std::map<std::string, Row> rows() {
        return env.write([](os::Transaction& t) {
            std::map<std::string, Row> out;
            for (auto& a : t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>())) {
                Row row{*a->mail(), a->alias(), a->accountState(), a->name(), "", 0, 0, std::nullopt};
                // Fetching accounts also yields aliases, and the cast tells them apart. An alias
                // without an owner keeps an empty owner, just like a plain account.
                if (auto alias = std::dynamic_pointer_cast<CVTAlias>(a); alias && alias->account()) {
                    row.owner = *alias->account()->mail();
                }
                for (auto& s : a->signatures()) {
                    if (s->signGmail()) {
                        ++row.gmail_signatures;
                        // With several Gmail signatures the last one visited supplies the HTML;
                        // the count beside it is what reveals duplicates.
                        row.gmail_html = s->signHtml();
                    }
                    if (s->signDefault() && !s->signGmail()) ++row.default_signatures;
                }
                out[row.mail] = row;
            }
            return out;
        });
    }
    // The merge step alone, fed the given send-as list as the request's answer.
    std::shared_ptr<CVTAliasListSyncDataOperation> merge(const os::ObjectID& account, json entries) {
        auto answer = make_op<CVTOperation<gmail::SendAsList>>();
        // Stands in for the request: the block finishes with the parsed list, so nothing is sent.
        // The entries are captured by value because the block runs later on the queue.
        answer->execute_block = [entries](const CVTBaseOperation::Ptr& op) {
            op->finish_result(gmail::SendAsList::from_json(json{{"sendAs", entries}}).value());
        };
        auto sync = make_op<CVTAliasListSyncDataOperation>();
        sync->account_shadow = shadow(account);
        // Connects the answer's result to the sync step's response, which must be done before the
        // chain starts.
        feed(answer, sync, &CVTAliasListSyncDataOperation::response);
        CVTBaseOperation::chain(queue, {answer, sync});
        // Spins the main queue instead of blocking it, so work posted there can still run; the
        // wait gives up after ten seconds.
        main_queue::spin_until([&] { return sync->is_finished(); }, std::chrono::seconds(10));
        return sync;
    }

    test::AccountsTestEnvironment env;
    OperationQueue queue{"alias test", 1};
};

TEST_F(AliasTest, TheSendAsListBecomesAliasesAndSignatures) {
    auto& server = test::accounts_peer();
    server.add_account("ann@vantor.test", "Ann");
    server.add_send_as("ann@vantor.test", {"team@vantor.test", "The Team", "<b>Team</b>", "", false});
    auto ann = signed_in("ann@vantor.test");

    auto first = make_op<CVTAliasListOperation>();
    first->account_shadow = shadow(ann);
    env.run({first});
    EXPECT_FALSE(first->error());
    auto now = rows();
    // The primary address's entry gives the account its Gmail signature (empty at the peer).
    EXPECT_EQ(now["ann@vantor.test"], (Row{"ann@vantor.test", 0, 1, std::nullopt, "", 1, 0, ""}));
    EXPECT_EQ(now["team@vantor.test"],
              (Row{"team@vantor.test", 1, 1, "The Team", "ann@vantor.test", 1, 0, "<b>Team</b>"}));

    // A second run finds everything and only brings the alias's state in line with its owner.
    env.write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(ann)->set_accountState(0); });
    auto second = make_op<CVTAliasListOperation>();
    second->account_shadow = shadow(ann);
    env.run({second});
    auto later = rows();
    // Still two records with one Gmail signature each: repeating the list updates what exists and
    // adds no duplicates.
    EXPECT_EQ(later.size(), 2u);
    EXPECT_EQ(later["team@vantor.test"].state, 0);
    EXPECT_EQ(later["team@vantor.test"].gmail_signatures, 1);
    EXPECT_EQ(later["ann@vantor.test"].gmail_signatures, 1);

    // A failed request leaves the account as it was, and the failure stays inside.
    server.clear_faults();
    testpeer::Fault broken;
    broken.path_prefix = "/gmail/v1/users/me/settings/sendAs";
    broken.status = 404;
    int fault = server.inject_fault(broken);
    auto failed = make_op<CVTAliasListOperation>();
    failed->account_shadow = shadow(ann);
    env.run({failed});
    server.clear_fault(fault);
    EXPECT_FALSE(failed->error());
    // Compares the complete snapshots, so a change to a state, name, owner or signature would show
    // as well as an added or lost record.
    EXPECT_EQ(rows(), later);
}

TEST_F(AliasTest, OneAccountsListChangesOnlyThatAccountAndItsAliases) {
    test::LogCapture log;
    auto ann = env.account("ann@vantor.test");
    auto bob = env.account("bob@vantor.test", account_state::enabled, 1);
    env.alias(bob, "bob.team@vantor.test");
    // Bob goes to state 0 while his alias keeps 1. If Ann's merge also aligned Bob's alias with
    // its owner, that 1 would turn into 0.
    env.write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(bob)->set_accountState(0); });

    auto sync = merge(ann, json::array({
                               {{"sendAsEmail", " Ann.Team@Vantor.TEST "}, {"displayName", "Ann Team"}},
                               {{"displayName", "no address"}},
                               {{"sendAsEmail", "BOB@vantor.test"}, {"signature", "stolen"}},
                               {{"sendAsEmail", "bob.team@vantor.test"}, {"signature", "stolen"}},
                               {{"sendAsEmail", "ann@vantor.test"}, {"signature", "<i>Ann</i>"}},
                           }));
    EXPECT_FALSE(sync->error());
    EXPECT_EQ(sync->typed_result(), true);
    auto now = rows();
    // Ann, Bob and Bob's alias existed before, and the merge adds Ann's new alias, which makes
    // four.
    EXPECT_EQ(now.size(), 4u);
    EXPECT_EQ(now["ann.team@vantor.test"],
              (Row{"ann.team@vantor.test", 1, 1, "Ann Team", "ann@vantor.test", 1, 0, std::nullopt}));
    EXPECT_EQ(now["ann@vantor.test"], (Row{"ann@vantor.test", 0, 1, std::nullopt, "", 1, 0, "<i>Ann</i>"}));
    // Bob and Bob's alias are left exactly as they were: no signature, the alias's state untouched.
    EXPECT_EQ(now["bob@vantor.test"], (Row{"bob@vantor.test", 0, 0, std::nullopt, "", 0, 0, std::nullopt}));
    EXPECT_EQ(now["bob.team@vantor.test"],
              (Row{"bob.team@vantor.test", 1, 1, std::nullopt, "bob@vantor.test", 0, 0, std::nullopt}));

    // Records without any signature get an empty default one.
    auto plain = env.account("cid@vantor.test", account_state::enabled, 2);
    env.alias(plain, "cid.alias@vantor.test");
    // An empty list still goes through the signature step, for the account and for the alias it
    // already owns.
    merge(plain, json::array());
    now = rows();
    EXPECT_EQ(now["cid@vantor.test"].default_signatures, 1);
    EXPECT_EQ(now["cid.alias@vantor.test"].default_signatures, 1);
}

TEST_F(AliasTest, MissingInputs) {
    struct Case {
        CVTBaseOperation::Ptr op;
        CVTError error;
    };
    auto get = make_op<CVTAliasGetGmailOperation>();
    auto patch = make_op<CVTAliasPatchGmailOperation>();
    auto patch_no_mail = make_op<CVTAliasPatchGmailOperation>();
    // Sets the send-as data but no address, so this operation passes the missing_sendas check and
    // stops at missing_email.
    patch_no_mail->send_as.emplace().display_name = "x";
    auto ann = signed_in("ann@vantor.test");
    // The last three cases need an account, or they would end with missing_account before reaching
    // the check under test.
    get->account_shadow = patch->account_shadow = patch_no_mail->account_shadow = shadow(ann);
    const Case cases[] = {
        {make_op<CVTAliasListOperation>(), data_error::missing_account},
        {make_op<CVTMultipleAliasListOperation>(), data_error::missing_account},
        {make_op<CVTAliasListSyncDataOperation>(), data_error::missing_account},
        {get, data_error::missing_email},
        {patch, data_error::missing_sendas},
        {patch_no_mail, data_error::missing_email},
    };
    for (const auto& c : cases) {
        env.run({c.op});
        ASSERT_TRUE(c.op->error()) << c.op->type_name();
        EXPECT_EQ(*c.op->error(), c.error) << c.op->type_name() << " " << c.op->error()->text();
    }
}

}  // namespace
