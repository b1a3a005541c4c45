/*
 * Checks the helpers that normalise addresses, look up folders, name and picture an account, and
 * create aliases. The text helpers are called directly. The others need rows, so their tests open
 * an environment of their own, add accounts, and fetch them again by id inside env.write, where
 * most checks run. An alias is an account row of its own that points to its owner through
 * account(), which is why several checks compare what an owner and its alias give.
 */
#include <gtest/gtest.h>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Accounts/Utilities/CVTAliasUtility.h"
#include "AccountsTestEnvironment.h"
#include "LogCapture.h"
#include "Store/Model/CVTFolder.h"

using namespace vantor;

namespace {

TEST(AccountUtility, AddressesAreTrimmedAndLowerCased) {
    // Tabs are trimmed like spaces, a blank address becomes empty text, and É becomes é, so
    // lower-casing reaches beyond ASCII.
    const std::pair<std::string, std::string> cases[] = {{" Ann@Vantor.TEST\t", "ann@vantor.test"},
                                                         {"ann@vantor.test", "ann@vantor.test"},
                                                         {"\t ", ""},
                                                         {"ÉVE@X.TEST", "éve@x.test"}};
    for (const auto& [raw, normal] : cases) EXPECT_EQ(CVTAccountUtility::normalized_mail(raw), normal) << raw;
    EXPECT_TRUE(CVTAccountUtility::same_mail("A@x.test", " a@X.test"));
    // A missing address is accepted as input and does not match a real one.
    EXPECT_FALSE(CVTAccountUtility::same_mail(std::nullopt, "a@x.test"));
}

TEST(AccountUtility, NamesAndFolderLookups) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    env.folder(ann, folder_type::inbox, "INBOX");
    env.folder(ann, folder_type::generic, "Work");
    env.folder(ann, folder_type::generic, "Work_1");
    env.write([&](os::Transaction& t) {
        auto a = t.fetch_existing<CVTAccount>(ann);
        // A failed ASSERT inside the lambda leaves only the lambda, not the whole test.
        ASSERT_TRUE(CVTAccountUtility::folder_of_type(*a, raw_value(folder_type::inbox)));
        EXPECT_FALSE(CVTAccountUtility::folder_of_type(*a, raw_value(folder_type::trash)));
        EXPECT_TRUE(CVTAccountUtility::folder_with_label_id("Work", *a));
        EXPECT_FALSE(CVTAccountUtility::folder_with_label_id("work", *a));  // exact text
        auto work = CVTAccountUtility::folder_with_label_id("Work", *a);
        EXPECT_EQ(CVTAccountUtility::folder_with_zguid(*work->zguid(), *a), work);

        // "Work" and "Work_1" are both taken, so the search goes on to "Work_2". A free path such
        // as "Travel" comes back without a number.
        EXPECT_EQ(CVTAccountUtility::unique_folder_path(*a, "Work"), "Work_2");
        EXPECT_EQ(CVTAccountUtility::unique_folder_path(*a, "Travel"), "Travel");

        struct Case {
            std::optional<std::string> name;
            std::string shown;
        };
        // A name with visible text is shown untrimmed. A blank or missing name gives way to the
        // mail address.
        for (const auto& c :
             {Case{"  Ann  ", "  Ann  "}, Case{" \t ", "ann@vantor.test"}, Case{std::nullopt, "ann@vantor.test"}}) {
            a->set_name(c.name);
            EXPECT_EQ(CVTAccountUtility::display_name(a.get()), c.shown);
        }
        EXPECT_EQ(CVTAccountUtility::display_name(nullptr), "");
    });
}

TEST(AccountUtility, EveryNumberedPathTakenGivesNothing) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    env.write([&](os::Transaction& t) {
        auto a = t.fetch_existing<CVTAccount>(ann);
        // Creates 1000 folders: "L" for n = 0, then "L_1" to "L_999". They take the plain path and
        // all the numbers that are tried, so the result is nullopt and not "L_1000".
        for (int n = 0; n <= 999; ++n) {
            auto f = t.create<CVTFolder>();
            f->set_account(a);
            f->set_path(n == 0 ? std::string("L") : "L_" + std::to_string(n));
        }
        EXPECT_EQ(CVTAccountUtility::unique_folder_path(*a, "L"), std::nullopt);
    });
}

TEST(AccountUtility, OwnAddressesAliasesAndPictures) {
    test::AccountsTestEnvironment env;
    auto ann = env.account("ann@vantor.test");
    auto bob = env.account("bob@vantor.test");
    auto team = env.alias(ann, "team@vantor.test");
    // This second alias differs from the first only in letter case. It is a separate row, but
    // normalises to the same address.
    env.alias(ann, "TEAM@vantor.test");
    std::vector<std::string> removed;
    env.services->hooks<CVTAccountsHooks>().remove_cached_image = [&](const std::string& key) { removed.push_back(key); };
    env.write([&](os::Transaction& t) {
        auto a = t.fetch_existing<CVTAccount>(ann);
        auto b = t.fetch_existing<CVTAccount>(bob);
        auto alias = t.fetch_existing<CVTAccount>(team);
        // Three rows belong to ann, but the two aliases share one normalised address, so the set
        // has two entries.
        EXPECT_EQ(CVTAccountUtility::account_mail_set(*a),
                  (std::set<std::string>{"ann@vantor.test", "team@vantor.test"}));
        // Rows are counted here, not addresses: ann, bob and both aliases make four.
        EXPECT_EQ(CVTAccountUtility::accounts_with_aliases({b, a}).size(), 4u);

        EXPECT_EQ(CVTAccountUtility::account_matching_mails({"BOB@VANTOR.TEST"}, {a, b}), b);
        // Only owners are passed in, yet the match is the alias row itself, so the search covers
        // the owners' aliases.
        auto matched = CVTAccountUtility::account_matching_mails({"team@vantor.test"}, {b, a});
        ASSERT_TRUE(matched);
        EXPECT_EQ(matched->alias(), 1);
        // The search does not go the other way: an alias given alone does not lead to its owner's
        // address.
        EXPECT_EQ(CVTAccountUtility::account_matching_mails({"ann@vantor.test"}, {alias}), nullptr);
        EXPECT_EQ(CVTAccountUtility::account_matching_mails({"nobody@vantor.test"}, {a, b}), nullptr);

        EXPECT_FALSE(CVTAccountUtility::account_avatar(a.get()));  // no picture yet
        // The picture is stored on the owner only, so what the alias shows below must come through
        // its account() link.
        a->set_imageData(os::Blob{1, 2, 3});
        auto avatar = CVTAccountUtility::account_avatar(alias.get());  // an alias shows its owner's
        ASSERT_TRUE(avatar);
        // The cache key starts with the owner's address although the alias was asked, so owner and
        // alias share one cached picture.
        EXPECT_EQ(avatar->cache_key, "ann@vantor.test_64.0_false_256_256");
        EXPECT_EQ(avatar->data, (std::vector<std::uint8_t>{1, 2, 3}));
        // Removing through the alias must produce the same key as above, or the cached picture
        // would stay behind.
        CVTAccountUtility::remove_cached_avatar(alias.get());
    });
    EXPECT_EQ(removed, std::vector<std::string>{"ann@vantor.test_64.0_false_256_256"});
}

TEST(AliasUtility, AnAliasTakesItsOwnersStateAndGetsItsFolders) {
    test::AccountsTestEnvironment env;
    // The owner is disabled on purpose: an alias that merely started as enabled would fail the
    // state check.
    auto ann = env.account("ann@vantor.test", account_state::disabled);
    auto folder = env.write([&](os::Transaction& t) {
        auto alias = CVTAliasUtility::create_alias("team@vantor.test", t.fetch_existing<CVTAccount>(ann), t);
        EXPECT_EQ(alias->alias(), 1);
        EXPECT_EQ(alias->accountState(), raw_value(account_state::disabled));
        EXPECT_EQ(alias->accountType(), raw_value(account_type::gmail));
        EXPECT_EQ(alias->account()->object_id(), ann);
        // The alias's directory is named after its zguid under env.files(). The path is returned
        // so that the directory is checked after the write has ended.
        return env.files() / *alias->zguid();
    });
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
