/*
 * Checks how a request for folders turns into a concrete list of account folders, in two
 * operations: one takes shadows and an optional type, the other a stored folder id. The fixture
 * fills a store with accounts and folders, and a helper runs an operation and reduces its result
 * to folder paths, so expectations compare order as well as content. The first test runs a table
 * of requests over the untouched fixture. The second changes the stored rows step by step, so its
 * later expectations depend on the earlier edits.
 */
#include <gtest/gtest.h>

#include "../Accounts/AccountsTestEnvironment.h"
#include "LogCapture.h"
#include "Store/Shadows/CVTAccountShadow.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Unroll/CVTUnrollFolderMultipleUtilityOperation.h"
#include "Sync/Unroll/CVTUnrollFolderUtilityOperation.h"

using namespace vantor;

namespace {

using Paths = std::vector<std::string>;

// Enabled accounts in display order b, a, d (d without inbox), a disabled c, an alias of a and the unified
// account; each folder's path and label id name its account.
class Unroll : public ::testing::Test {
protected:
    void SetUp() override {
        // The third argument is the display order. Creation order (a, b) differs from display
        // order (b, a), so a list in creation order would fail the tests.
        a = env.account("a@vantor.test", account_state::enabled, 1);
        b = env.account("b@vantor.test", account_state::enabled, 0);
        c = env.account("c@vantor.test", account_state::disabled, 2);
        d = env.account("d@vantor.test", account_state::enabled, 3);
        auto alias = env.alias(a, "alias@vantor.test");
        unified = env.account("all", account_state::enabled, -1, account_type::all);
        // The alias gets folders of its own, so a result that wrongly included it would show an
        // "alias-" path.
        for (auto [owner, name] : std::vector<std::pair<os::ObjectID, std::string>>{{a, "a"}, {b, "b"}, {c, "c"}, {alias, "alias"}}) {
            env.folder(owner, folder_type::inbox, name + "-INBOX");
            env.folder(owner, folder_type::starred, name + "-STARRED");
        }
        env.folder(d, folder_type::starred, "d-STARRED");
        unified_starred = env.folder(unified, folder_type::starred, "STARRED");
        env.folder(unified, folder_type::inbox, "INBOX");
    }
    // The shadow is built from the row inside the transaction and handed out on its own, which
    // lets a test keep it after the row is removed.
    std::shared_ptr<CVTAccountShadow> account_shadow(const os::ObjectID& id) {
        return env.write([&](os::Transaction& t) { return std::make_shared<CVTAccountShadow>(*t.fetch_existing<CVTAccount>(id)); });
    }
    std::shared_ptr<CVTFolderShadow> folder_shadow(const os::ObjectID& id) {
        return env.write([&](os::Transaction& t) { return std::make_shared<CVTFolderShadow>(*t.fetch_existing<CVTFolder>(id)); });
    }
    // Gives a default ObjectID when no path matches, so a mistyped path surfaces later, in
    // whatever uses the id.
    os::ObjectID folder_of(const os::ObjectID& owner, const std::string& path) {
        return env.write([&](os::Transaction& t) {
            for (auto& f : t.fetch_existing<CVTAccount>(owner)->folders()) {
                if (f->path() == path) return f->object_id();
            }
            return os::ObjectID();
        });
    }
    // A failed operation gives nullopt and a successful one without folders an empty list, so
    // comparing with Paths{} also demands that no error occurred.
    template <class Op>
    std::optional<Paths> unroll(std::shared_ptr<Op> op) {
        env.run({op});
        if (op->error()) return std::nullopt;
        Paths paths;
        auto shadows = op->typed_result();
        for (auto& shadow : *shadows) paths.push_back(shadow->path);
        return paths;
    }

    test::AccountsTestEnvironment env;
    os::ObjectID a, b, c, d, unified, unified_starred;
};

TEST_F(Unroll, RequestsBecomeTheEnabledAccountsFoldersInAccountOrder) {
    // The shadow has to be taken before the removal, since fetching the row afterwards could not
    // supply it.
    auto gone = env.account("gone@vantor.test");
    auto gone_shadow = account_shadow(gone);
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTAccount>(gone)); });

    struct Case {
        const char* what;
        std::optional<folder_type> type;
        std::shared_ptr<CVTAccountShadow> account;
        std::shared_ptr<CVTFolderShadow> folder;
        Paths expected;
    };
    // A deleted account widens the request to the enabled accounts, while a disabled one yields an
    // empty list. Account d has no inbox and is passed over without an error. A disabled account's
    // folder named directly is still returned.
    const std::vector<Case> cases = {
        {"inbox of every account", folder_type::inbox, nullptr, nullptr, {"b-INBOX", "a-INBOX"}},
        {"inbox of one account", folder_type::inbox, account_shadow(a), nullptr, {"a-INBOX"}},
        {"inbox of the unified account", folder_type::inbox, account_shadow(unified), nullptr, {"b-INBOX", "a-INBOX"}},
        {"inbox of a deleted account", folder_type::inbox, gone_shadow, nullptr, {"b-INBOX", "a-INBOX"}},
        {"inbox of a disabled account", folder_type::inbox, account_shadow(c), nullptr, {}},
        {"type wins over folder", folder_type::starred, nullptr, folder_shadow(folder_of(a, "a-INBOX")),
         {"b-STARRED", "a-STARRED", "d-STARRED"}},
        {"unified starred", std::nullopt, nullptr, folder_shadow(unified_starred), {"b-STARRED", "a-STARRED", "d-STARRED"}},
        {"a disabled account's folder", std::nullopt, nullptr, folder_shadow(folder_of(c, "c-INBOX")), {"c-INBOX"}},
        {"nothing named", std::nullopt, nullptr, nullptr, {}},
    };
    // Inside the loop c is the table entry and hides the fixture's account c, which the table
    // above still refers to.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        auto op = make_op<CVTUnrollFolderMultipleUtilityOperation>();
        op->folder_typez = c.type;
        op->folder_type_account = c.account;
        op->folder = c.folder;
        EXPECT_EQ(unroll(op), c.expected);
        // Checked both ways: the line must be logged for the disabled account and be absent in the
        // other cases. A new capture per case keeps their logs apart.
        EXPECT_EQ(log.contains("unroll_folders_type disabled account"), std::string(c.what) == "inbox of a disabled account");
    }
}

TEST_F(Unroll, CleanUpUnrollsByStoredTypeAndNamesWhatIsMissing) {
    auto op = make_op<CVTUnrollFolderUtilityOperation>();
    op->folder = unified_starred;
    EXPECT_EQ(unroll(op), (Paths{"b-STARRED", "a-STARRED", "d-STARRED"}));
    auto own = make_op<CVTUnrollFolderUtilityOperation>();
    // The folder belongs to a disabled account, yet it comes back as itself: an ordinary folder is
    // not spread over the accounts.
    own->folder = folder_of(c, "c-STARRED");
    EXPECT_EQ(unroll(own), (Paths{"c-STARRED"}));

    // A unified folder of a type the enumeration does not know: the refresh road gives nothing, the clean-up
    // takes the stored value as it is.
    auto b_starred = folder_of(b, "b-STARRED");
    // Both rows get 77, so b's folder matches the unified one by stored value. The starred folders
    // of a and d keep their type and drop out, leaving b-STARRED alone.
    env.write([&](os::Transaction& t) {
        t.fetch_existing<CVTFolder>(b_starred)->set_folderType(77);
        t.fetch_existing<CVTFolder>(unified_starred)->set_folderType(77);
        return 0;
    });
    test::LogCapture log;
    auto refresh = make_op<CVTUnrollFolderMultipleUtilityOperation>();
    // The shadow is taken after the edit, so it carries the unknown type.
    refresh->folder = folder_shadow(unified_starred);
    EXPECT_EQ(unroll(refresh), Paths{});
    EXPECT_TRUE(log.contains("unroll_folders missing folder type"));
    auto clean = make_op<CVTUnrollFolderUtilityOperation>();
    clean->folder = unified_starred;
    EXPECT_EQ(unroll(clean), (Paths{"b-STARRED"}));

    // Errors: nothing named, a folder gone or without account, a folder without label id in the list.
    auto orphan = env.write([&](os::Transaction& t) { return t.create<CVTFolder>()->object_id(); });
    // Id and shadow are fetched while the folder exists; the removal below leaves both pointing at
    // a missing row.
    auto gone = folder_of(a, "a-INBOX");
    auto gone_shadow = folder_shadow(gone);
    auto d_starred = folder_of(d, "d-STARRED");
    env.write([&](os::Transaction& t) {
        t.remove(t.fetch_existing<CVTFolder>(gone));
        t.fetch_existing<CVTFolder>(d_starred)->set_gmailLabelId(std::nullopt);
        return 0;
    });
    // The base pointer lets both kinds of operation share one table, as the loop needs nothing but
    // their error.
    struct Failure {
        std::shared_ptr<CVTBaseOperation> op;
        data_error expected;
    };
    auto clean_of = [&](std::optional<os::ObjectID> id) {
        auto op = make_op<CVTUnrollFolderUtilityOperation>();
        op->folder = id;
        return op;
    };
    auto refresh_of = [&](std::shared_ptr<CVTFolderShadow> folder, std::optional<folder_type> type) {
        auto op = make_op<CVTUnrollFolderMultipleUtilityOperation>();
        op->folder = std::move(folder);
        op->folder_typez = type;
        return op;
    };
    // Naming nothing is an error for the clean-up, though the refresh answered it with an empty
    // list in the first test. In the last entry d's starred folder has lost its label id, and that
    // fails the whole request instead of leaving d out.
    std::vector<Failure> failures = {
        {clean_of(std::nullopt), data_error::missing_folder},
        {clean_of(gone), data_error::missing_folder},
        {clean_of(orphan), data_error::missing_account},
        {refresh_of(gone_shadow, std::nullopt), data_error::missing_folder},
        {refresh_of(nullptr, folder_type::starred), data_error::missing_identifier},
    };
    for (auto& f : failures) {
        env.run({f.op});
        // ASSERT leaves the test here when an operation unexpectedly succeeds, because the next
        // line dereferences the error.
        ASSERT_TRUE(f.op->error());
        EXPECT_TRUE(f.op->error()->is(f.expected)) << f.op->error()->text();
    }
}

}  // namespace
