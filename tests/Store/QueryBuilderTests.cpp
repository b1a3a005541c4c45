/*
 * Fills a store with small sets of accounts, contacts, folders, push tokens and message-list rows,
 * runs the requests of the query utilities on them and compares the lists, order included.
 * QueryBuilders holds the store and turns fetched records into texts. MessageListQuery builds on
 * it with a fixed set of accounts, folders and dated rows, which its tests reach through ids and
 * sometimes add to. Those lists are read through a store monitor on the main context, so later
 * writes show up once the main queue has run. Several tests count the fixture's rows, so a change
 * in SetUp changes their numbers.
 */
#include <sqlite3.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "Platform/Foundation/MainQueue.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTApnToken.h"
#include "Store/Model/CVTContact.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Model/VantorModel.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Store/Queries/CVTApnTokenQueryUtility.h"
#include "Store/Queries/CVTContactQueryUtility.h"
#include "Store/Queries/CVTFolderQueryUtility.h"
#include "Store/Queries/CVTThreadSortQueryUtility.h"
#include "StoreTestEnvironment.h"

using namespace std::chrono_literals;

namespace vantor::test {
namespace {

using os::Transaction;
using Names = std::vector<std::string>;

// Each test gets its own store, so a list holds just the records that the test or its fixture has
// made.
class QueryBuilders : public ::testing::Test {
protected:
    StoreTestEnvironment env;

    // Labels are taken inside the transaction and returned as strings, so no record is used after
    // it ends. The order of the request is kept, which lets an expected list check the sorting
    // too.
    template <class T, class F>
    Names names(const os::FetchRequest& request, F&& label) {
        return env.write([&](Transaction& t) {
            Names out;
            for (auto& r : t.fetch_all<T>(request)) out.push_back(label(*r));
            return out;
        });
    }
};

TEST_F(QueryBuilders, AccountListsByTypeStateAndAlias) {
    env.write([](Transaction& t) {
        auto make = [&](const char* mail, int type, int state, int order, bool alias) {
            // Both branches must have one type for the conditional, so the alias is converted to a
            // CVTAccount pointer. The record itself remains a CVTAlias.
            std::shared_ptr<CVTAccount> a = alias ? std::shared_ptr<CVTAccount>(t.create<CVTAlias>()) : t.create<CVTAccount>();
            a->set_mail(mail);
            a->set_accountType(static_cast<std::int16_t>(type));
            a->set_accountState(static_cast<std::int16_t>(state));
            a->set_order(static_cast<std::int16_t>(order));
            a->set_alias(alias ? 1 : 0);
        };
        // The order numbers differ from the order of creation, so a list sorted by them cannot
        // come out right by accident. The unified account has -1 and leads the list when it is
        // included.
        make("All", 1, 1, -1, false);
        make("second", 2, 1, 1, false);
        make("first", 2, 1, 0, false);
        make("off", 2, 0, 2, false);
        make("alias", 2, 1, 3, true);
    });
    // A filter field left out does not narrow the list, with one exception: the unified account
    // stays away unless unified asks for it or the type is all. So the empty filter gives four of
    // the five accounts, the disabled one among them.
    struct Case {
        AccountFilter filter;
        Names expected;
    };
    const auto enabled = account_state::enabled;
    const auto no_aliases = account_aliases::excluded;
    const Case cases[] = {
        {{.state = enabled}, {"first", "second", "alias"}},
        {{}, {"first", "second", "off", "alias"}},
        {{.state = enabled, .aliases = no_aliases}, {"first", "second"}},
        {{.aliases = no_aliases}, {"first", "second", "off"}},
        {{.type = account_type::gmail, .state = enabled, .aliases = no_aliases}, {"first", "second"}},
        {{.unified = unified_account::included, .state = enabled, .aliases = no_aliases}, {"All", "first", "second"}},
        {{.aliases = account_aliases::only}, {"alias"}},
        {{.type = account_type::all}, {"All"}},
    };
    for (auto& c : cases) {
        auto request = CVTAccountQueryUtility::accounts_query(c.filter);
        EXPECT_EQ(names<CVTAccount>(request, [](auto& a) { return *a.mail(); }), c.expected);
    }
    // The lookup ignores case and drops spaces and tabs around the mail, so the padded FIRST finds
    // first. A newline is not dropped, so the last lookup finds nothing.
    auto [unified, found, missed] = env.write([](Transaction& t) {
        return std::tuple{CVTAccountQueryUtility::fetch_all_type_account(t)->mail(),
                          CVTAccountQueryUtility::fetch_account_by_mail(" \tFIRST ", t) != nullptr,
                          CVTAccountQueryUtility::fetch_account_by_mail("first\n", t) != nullptr};
    });
    EXPECT_EQ(unified, "All");
    EXPECT_TRUE(found);
    EXPECT_FALSE(missed);
}

TEST_F(QueryBuilders, ContactSuggestionsMatchFoldedFragmentsLiterally) {
    env.write([](Transaction& t) {
        auto make = [&](const char* mail, const char* name, int rank) {
            auto c = t.create<CVTContact>();
            c->set_mail(mail);
            c->set_fullName(name);
            c->set_rank(rank);
        };
        make("zoe@example.com", "Zoë Ångström", 5);
        make("bob@example.com", "Bob", 9);
        make("percent%sign@example.com", "Per Cent", 1);
        // A contact with an empty mail, there for the search with an empty text.
        make("", "Nobody", 0);
        // Twelve contacts, more than the limit of 10 used below, so both the cut and the unlimited
        // search can be counted.
        for (int i = 0; i < 12; ++i) make(("many" + std::to_string(i) + "@x.org").c_str(), "Many", i);
    });
    auto mails = [&](const std::string& text, std::optional<std::int64_t> limit) {
        return names<CVTContact>(CVTContactQueryUtility::contacts_search_clauses(text, limit), [](auto& c) { return *c.mail(); });
    };
    EXPECT_EQ(mails("ZOE", std::nullopt), Names{"zoe@example.com"});
    // Case and accents are folded on both sides, so plain angstrom finds the name spelled with its
    // accents.
    EXPECT_EQ(mails("angstrom", std::nullopt), Names{"zoe@example.com"});
    EXPECT_EQ(mails("t%s", std::nullopt), Names{"percent%sign@example.com"});
    // No contact contains an underscore. Taken as an SQL wildcard it would match any character and
    // list nearly all of them.
    EXPECT_EQ(mails("_", std::nullopt), Names{});
    // An empty text does not list everybody, just the contact whose mail is empty.
    EXPECT_EQ(mails("", std::nullopt), Names{""});
    // All three mails contain the fragment, and the highest rank comes first: 9, 5, 1.
    auto limited = mails("example", 10);
    EXPECT_EQ(limited, (Names{"bob@example.com", "zoe@example.com", "percent%sign@example.com"}));
    EXPECT_EQ(mails("many", 10).size(), 10u);
    EXPECT_EQ(mails("many", std::nullopt).size(), 12u);
}

// Suggestions search the folded copies of mail and name: every write keeps them, and a store of the previous
// version gets them filled as it opens.
TEST_F(QueryBuilders, ContactsKeepFoldedTextsThatOlderStoresGetFilled) {
    auto id = env.write([](Transaction& t) {
        auto c = t.create<CVTContact>();
        c->set_mail("Zoe@Example.com");
        c->set_fullName("Zoë Ångström");
        return c->object_id();
    });
    // A dash stands for a missing copy, so a null differs from an empty text in the comparison.
    auto folded = [&] {
        return env.write([&](Transaction& t) {
            auto c = t.fetch_existing<CVTContact>(id);
            return c->foldedMail().value_or("-") + "|" + c->foldedFullName().value_or("-");
        });
    };
    auto found = [&](const std::string& text) {
        return names<CVTContact>(CVTContactQueryUtility::contacts_search_clauses(text, std::nullopt),
                                 [](auto& c) { return *c.mail(); });
    };
    EXPECT_EQ(folded(), "zoe@example.com|zoe angstrom");
    env.write([&](Transaction& t) { t.fetch_existing<CVTContact>(id)->set_fullName("Émile"); });
    EXPECT_EQ(folded(), "zoe@example.com|emile") << "a changed name is folded again, the mail's copy stays";
    // Removing the name has to remove its folded copy as well, or a search would go on finding the
    // old name.
    env.write([&](Transaction& t) { t.fetch_existing<CVTContact>(id)->set_fullName(std::nullopt); });
    EXPECT_EQ(folded(), "zoe@example.com|-");
    // Gives the contact a name again, so that the migration below has both texts to fold.
    env.write([&](Transaction& t) { t.fetch_existing<CVTContact>(id)->set_fullName("Émile"); });

    // The previous version's file: no folded columns, the rank index alone.
    auto file = env.database_file();
    // Closed before plain SQLite changes the same file, whose path was taken above for the
    // reopening.
    env.store->close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The index has to go first, because SQLite refuses to drop a column that an index still uses.
    // The lower schema version makes the next opening run the migration.
    for (const char* sql : {"DROP INDEX \"idx_CVTContact_rank_foldedMail_foldedFullName\"",
                            "CREATE INDEX \"idx_CVTContact_rank\" ON \"CVTContact\"(\"rank\")",
                            "ALTER TABLE \"CVTContact\" DROP COLUMN \"foldedMail\"",
                            "ALTER TABLE \"CVTContact\" DROP COLUMN \"foldedFullName\"", "PRAGMA user_version = 2"})
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    env.store = os::ObjectStore::open({file, vantor_model(), vantor_migrations()});
    os::ObjectStore::set_default_store(env.store);
    // The copies were dropped with their columns, so finding them here means the opening has
    // computed them from the mail and name still stored.
    EXPECT_EQ(folded(), "zoe@example.com|emile");
    EXPECT_EQ(found("EMILE"), Names{"Zoe@Example.com"});
    EXPECT_EQ(found("ZOE@"), Names{"Zoe@Example.com"});
}

TEST_F(QueryBuilders, FolderListsOfOneAccount) {
    auto account = env.write([](Transaction& t) {
        auto a = t.create<CVTAccount>();
        auto make = [&](const char* path, folder_type type, int visible) {
            auto f = t.create<CVTFolder>();
            f->set_path(path);
            f->set_folderType(raw_value(type));
            f->set_folder_visible(static_cast<std::int16_t>(visible));
            f->set_account(a);
        };
        // Made out of order, so that the lists below must sort: Work/A comes before Work/B
        // although it was made later.
        make("Work/B", folder_type::generic, 1);
        make("INBOX", folder_type::inbox, 1);
        make("Work/A", folder_type::generic, 0);
        make("SENT", folder_type::sent, 1);
        // Linked to no account, so it must not appear in the account's lists.
        t.create<CVTFolder>()->set_path("other account's");
        return a->object_id();
    });
    auto paths = [&](std::optional<os::ObjectID> a, folder_list which) {
        return names<CVTFolder>(CVTFolderQueryUtility::folders_clauses(a, which), [](auto& f) { return *f.path(); });
    };
    // No account gives an empty list, not the folders of all accounts.
    EXPECT_EQ(paths(std::nullopt, folder_list::all), Names{});
    EXPECT_EQ(paths(account, folder_list::all), (Names{"INBOX", "SENT", "Work/A", "Work/B"}));
    EXPECT_EQ(paths(account, folder_list::without_inbox), (Names{"SENT", "Work/A", "Work/B"}));
    // Work/A is the one folder stored with 0 for visible, so it drops out and the rest keep their
    // order.
    EXPECT_EQ(paths(account, folder_list::visible), (Names{"INBOX", "SENT", "Work/B"}));
}

TEST_F(QueryBuilders, PushTokenIsTheNewest) {
    env.write([](Transaction& t) {
        // Three records share token and environment and differ in their date, 1000 to 1002
        // seconds, so the lookup has to choose by date.
        for (int i = 0; i < 3; ++i) {
            auto token = t.create<CVTApnToken>();
            token->set_token("tok");
            token->set_environment("PRD");
            token->set_date(std::chrono::system_clock::from_time_t(1000 + i));
        }
    });
    auto [newest, none] = env.write([](Transaction& t) {
        // The same token under the other environment gives null: both values must match.
        return std::pair{CVTApnTokenQueryUtility::fetch_token("tok", CVTEnvironment::prd, t)->date(),
                         CVTApnTokenQueryUtility::fetch_token("tok", CVTEnvironment::dev, t) == nullptr};
    });
    EXPECT_EQ(newest, std::chrono::system_clock::from_time_t(1002));
    EXPECT_TRUE(none);
}

// Rows of the message list for two accounts and the unified account.
class MessageListQuery : public QueryBuilders {
protected:
    // Ids stay valid between transactions, so the fixture keeps them and each test fetches the
    // records in the context it works in.
    os::ObjectID unified, first, disabled, unified_inbox, first_inbox, first_spam;

    static std::shared_ptr<CVTFolder> make_folder(Transaction& t, const std::shared_ptr<CVTAccount>& owner, folder_type type) {
        auto f = t.create<CVTFolder>();
        f->set_account(owner);
        f->set_folderType(raw_value(type));
        return f;
    }
    // The row of a new thread of one message in the folder, dated at the second.
    static std::shared_ptr<CVTThreadSort> make_row(Transaction& t, const char* subject, const std::shared_ptr<CVTFolder>& f,
                                                   int second) {
        auto thread = t.create<CVTThread>();
        auto message = t.create<CVTMessage>();
        message->set_subject(subject);
        // The row is what ties folder, thread and message together here; the list is made of these
        // rows, not of messages.
        auto r = t.create<CVTThreadSort>();
        r->set_folder(f);
        r->set_thread(thread);
        r->set_message(message);
        r->set_date(std::chrono::system_clock::from_time_t(second));
        return r;
    }

    void SetUp() override {
        env.write([&](Transaction& t) {
            auto account = [&](int type, int state) {
                auto a = t.create<CVTAccount>();
                a->set_accountType(static_cast<std::int16_t>(type));
                a->set_accountState(static_cast<std::int16_t>(state));
                return a;
            };
            // Types and states are raw numbers: 1 is the unified account and 2 a Gmail one, while
            // state 1 is enabled and 0 disabled.
            auto u = account(1, 1), a = account(2, 1), d = account(2, 0);
            auto folder = [&](const std::shared_ptr<CVTAccount>& owner, folder_type type) { return make_folder(t, owner, type); };
            // No row is put in this folder, so whatever the unified inbox lists has to come from
            // the inboxes of other accounts.
            auto u_inbox = folder(u, folder_type::inbox);
            auto a_inbox = folder(a, folder_type::inbox), a_spam = folder(a, folder_type::spam),
                 a_all = folder(a, folder_type::all_mail);
            auto d_inbox = folder(d, folder_type::inbox);
            int seconds = 0;
            auto row = [&](const char* subject, const std::shared_ptr<CVTFolder>& f, int spam, int removed, int search) {
                // Each row is one second newer than the one before, from 1 to 8, so the
                // newest-first order is the reverse of the order below.
                auto r = make_row(t, subject, f, ++seconds);
                r->thread()->set_is_thread_spam(static_cast<std::int16_t>(spam));
                r->thread()->set_search_index(search);
                // The spam mark is set on both the thread and the message, so the two agree
                // whichever one a query looks at.
                r->message()->set_spam(static_cast<std::int16_t>(spam));
                r->set_action_removed(static_cast<std::int16_t>(removed));
            };
            // Besides the plain rows there is one for each reason to be left out: removed by an
            // action, spam outside the spam folder, and a disabled account. Search number 7 is in
            // All Mail and 8 in the inbox, which shows which folder a search reads.
            row("old", a_inbox, 0, 0, 0);
            row("new", a_inbox, 0, 0, 0);
            row("hidden by action", a_inbox, 0, 1, 0);
            row("spam in inbox", a_inbox, 1, 0, 0);
            row("spam", a_spam, 1, 0, 0);
            row("disabled", d_inbox, 0, 0, 0);
            row("found", a_all, 0, 0, 7);
            row("found elsewhere", a_inbox, 0, 0, 8);
            unified = u->object_id();
            first = a->object_id();
            disabled = d->object_id();
            unified_inbox = u_inbox->object_id();
            first_inbox = a_inbox->object_id();
            first_spam = a_spam->object_id();
        });
    }

    // Reads the list the way a view would, through a monitor on the main context, and returns the
    // subjects in the order shown.
    Names subjects(const os::ObjectID& account, const os::ObjectID& folder, std::optional<std::int64_t> search) {
        auto& main = env.store->main_context();
        auto request = CVTThreadSortQueryUtility::thread_sorts_clauses(main.fetch_existing<CVTAccount>(account),
                                                                       main.fetch_existing<CVTFolder>(folder), search);
        auto monitor = env.store->monitor_list<CVTThreadSort>(request);
        Names out;
        for (auto& r : monitor->objects()) out.push_back(*r->message()->subject());
        return out;
    }
};

TEST_F(MessageListQuery, SelectionsAndSearches) {
    // Of the six rows in this inbox's account folders that are not a search match, only those of
    // the inbox itself count, minus the removed and the spam one: seconds 8, 2 and 1 remain.
    EXPECT_EQ(subjects(first, first_inbox, std::nullopt), (Names{"found elsewhere", "new", "old"}));
    EXPECT_EQ(subjects(first, first_spam, std::nullopt), (Names{"spam"}));
    // The unified inbox gathers the inboxes of enabled accounts, so the disabled account's row is
    // missing and the list equals that of the first account.
    EXPECT_EQ(subjects(unified, unified_inbox, std::nullopt), (Names{"found elsewhere", "new", "old"}));
    // The inbox is selected, yet the match lies in All Mail: a search leaves the selected folder
    // aside.
    EXPECT_EQ(subjects(first, first_inbox, 7), (Names{"found"}));
    EXPECT_EQ(subjects(unified, unified_inbox, 7), (Names{"found"}));
    // With nothing selected there is no predicate at all. A request without one would match
    // everything, hence the counts below.
    EXPECT_FALSE(CVTThreadSortQueryUtility::thread_sorts_predicate(nullptr, nullptr, std::nullopt));
    // Nothing selected, or an account without a folder: no row at all, never every folder's.
    auto& main = env.store->main_context();
    EXPECT_EQ(main.count(CVTThreadSortQueryUtility::thread_sorts_clauses(nullptr, nullptr, std::nullopt)), 0);
    EXPECT_EQ(main.count(CVTThreadSortQueryUtility::thread_sorts_clauses(main.fetch_existing<CVTAccount>(first), nullptr,
                                                                         std::nullopt)),
              0);
}

// An account without All Mail searches the rows of all its folders: a thread in two of them lists once, and the
// list keeps it once while its rows come and go.
TEST_F(MessageListQuery, ASearchWithoutAllMailListsEachThreadOnce) {
    os::ObjectID account, inbox, work, second_row;
    env.write([&](Transaction& t) {
        auto a = t.create<CVTAccount>();
        a->set_accountType(2);
        a->set_accountState(1);
        auto in = make_folder(t, a, folder_type::inbox), label = make_folder(t, a, folder_type::generic);
        auto found = make_row(t, "in two folders", in, 50);
        found->thread()->set_search_index(9);
        // A second row for the same thread and message, in the other folder and with the same
        // date, so the date cannot decide which of the two is shown.
        auto again = t.create<CVTThreadSort>();
        again->set_folder(label);
        again->set_thread(found->thread());
        again->set_message(found->message());
        again->set_date(std::chrono::system_clock::from_time_t(50));
        auto other = make_row(t, "in the label", label, 40);
        other->thread()->set_search_index(9);
        // Carries no search number, so it must stay out of the searches although it is the newest
        // row.
        make_row(t, "not found", in, 60);
        account = a->object_id();
        inbox = in->object_id();
        work = label->object_id();
        second_row = again->object_id();
    });
    // Either folder gives the same answer, because the search covers the whole account: the thread
    // dated 50 once, then the one dated 40.
    EXPECT_EQ(subjects(account, inbox, 9), (Names{"in two folders", "in the label"}));
    EXPECT_EQ(subjects(account, work, 9), (Names{"in two folders", "in the label"}));
    // Without a search the inbox lists its own rows again, 60 before 50.
    EXPECT_EQ(subjects(account, inbox, std::nullopt), (Names{"not found", "in two folders"}));

    auto& main = env.store->main_context();
    // This monitor is kept through the writes below, to see its list follow the changes instead of
    // being fetched anew.
    auto monitor = env.store->monitor_list<CVTThreadSort>(CVTThreadSortQueryUtility::thread_sorts_clauses(
        main.fetch_existing<CVTAccount>(account), main.fetch_existing<CVTFolder>(inbox), 9));
    auto shown = [&] {
        Names out;
        for (auto& r : monitor->objects()) out.push_back(*r->message()->subject());
        return out;
    };
    // The first row of the thread taken away by an action: its other row stands in.
    env.write([&](Transaction& t) {
        for (auto& r : t.fetch_existing<CVTFolder>(inbox)->sort_threads())
            if (r->message()->subject() == "in two folders") r->set_action_removed(1);
        return true;
    });
    EXPECT_TRUE(main_queue::spin_until([&] { return monitor->objects().size() == 2 && shown().front() == "in two folders"; }, 60s));
    EXPECT_EQ(shown(), (Names{"in two folders", "in the label"}));
    env.write([&](Transaction& t) {
        // With this row gone too, the thread has no row left to stand in, so it has to leave the
        // list.
        t.edit<CVTThreadSort>(second_row)->set_action_removed(1);
        return true;
    });
    // The changes reach the monitor through the main queue, so the test has to run that queue
    // while it waits. The 60 seconds are an upper bound.
    EXPECT_TRUE(main_queue::spin_until([&] { return shown() == Names{"in the label"}; }, 60s)) << testing::PrintToString(shown());
}

// Trash lists the trashed threads and Spam the spam ones (elsewhere neither shows); drafts list as a folder.
TEST_F(MessageListQuery, TrashAndDraftsOfAnAccountAndOfTheUnifiedAccount) {
    os::ObjectID trash, drafts, unified_trash;
    env.write([&](Transaction& t) {
        auto a = t.fetch_existing<CVTAccount>(first);
        auto u = t.fetch_existing<CVTAccount>(unified);
        auto folder = [&](const std::shared_ptr<CVTAccount>& owner, folder_type type) { return make_folder(t, owner, type); };
        auto a_trash = folder(a, folder_type::trash), a_drafts = folder(a, folder_type::draft),
             u_trash = folder(u, folder_type::trash);
        auto inbox = t.fetch_existing<CVTFolder>(first_inbox);
        // Starts above the fixture's seconds 1 to 8, so the new rows are the newest of their
        // lists.
        int seconds = 100;
        auto row = [&](const char* subject, const std::shared_ptr<CVTFolder>& f, int trashed) {
            auto r = make_row(t, subject, f, ++seconds);
            r->thread()->set_is_thread_trash(static_cast<std::int16_t>(trashed));
            r->message()->set_trash(static_cast<std::int16_t>(trashed));
        };
        row("trashed", a_trash, 1);
        // Dated 102, it would head the inbox if trashed threads were not left out there.
        row("trashed, still in inbox", inbox, 1);
        row("draft", a_drafts, 0);
        trash = a_trash->object_id();
        drafts = a_drafts->object_id();
        unified_trash = u_trash->object_id();
    });
    // The trashed thread that is still in the inbox has no row in the trash folder, so it is not
    // listed here either.
    EXPECT_EQ(subjects(first, trash, std::nullopt), (Names{"trashed"}));
    // The unified trash has no rows of its own and shows those of the enabled account's trash
    // folder.
    EXPECT_EQ(subjects(unified, unified_trash, std::nullopt), (Names{"trashed"}));
    EXPECT_EQ(subjects(first, drafts, std::nullopt), (Names{"draft"}));
    // Unchanged from the fixture, although the inbox has gained a trashed row.
    EXPECT_EQ(subjects(first, first_inbox, std::nullopt), (Names{"found elsewhere", "new", "old"}));
}

// Each typed key finds exactly the rows its named twin finds, on the message-list fixture.
TEST_F(MessageListQuery, TypedKeysFindTheRowsOfTheirNames) {
    using os::key;
    using Sort = CVTThreadSort;
    // The comparison with it is strict, so of the rows at seconds 1 to 8 the four from 5 to 8
    // match.
    const auto fourth = std::chrono::system_clock::from_time_t(4);
    // Each case states the same condition twice, with a typed key and with a name, and the number
    // of rows expected. The number keeps two queries that both find nothing from passing as equal.
    struct Case {
        const char* what;
        const char* entity;
        os::Predicate typed, named;
        std::size_t rows;
    };
    // The counts follow from SetUp: five folders, none with a path, two of them not inboxes and
    // three owned by the first account. The eight threads were never added to a folder directly,
    // so their folder count is 0.
    const Case cases[] = {
        {"enum !=", CVTFolder::entity_name, CVTFolder::k_folderType != folder_type::inbox, key("folderType") != 1, 2},
        {"enums of two keys", CVTAccount::entity_name,
         CVTAccount::k_accountType == account_type::gmail && CVTAccount::k_accountState == account_state::enabled,
         key("accountType") == 2 && key("accountState") == 1, 1},
        {"to-one", CVTFolder::entity_name, CVTFolder::k_account == first, key("account") == first, 3},
        {"path to an enum", Sort::entity_name,
         Sort::k_folder / CVTFolder::k_account / CVTAccount::k_accountState == account_state::disabled,
         key("folder.account.accountState") == 0, 1},
        {"path to a number", Sort::entity_name, Sort::k_thread / CVTThread::k_search_index == 7,
         key("thread.search_index") == 7, 1},
        {"date", Sort::entity_name, Sort::k_date > fourth, key("date") > os::Value(fourth), 4},
        {"text in", CVTMessage::entity_name, CVTMessage::k_subject.in(std::vector<std::string>{"old", "spam"}),
         key("subject").in(std::vector<os::Value>{"old", "spam"}), 2},
        {"folded text", CVTMessage::entity_name, CVTMessage::k_subject.contains("FOUND", os::folded),
         key("subject").contains("FOUND", os::folded), 2},
        {"null", CVTFolder::entity_name, CVTFolder::k_path.is_null(), key("path").is_null(), 5},
        {"count", CVTThread::entity_name, CVTThread::k_folders.count() == 0, key("folders").count() == 0, 8},
    };
    for (const auto& c : cases) {
        auto rows = [&](const os::Predicate& predicate) {
            return env.write([&](Transaction& t) {
                std::vector<os::ObjectID> ids;
                for (auto& r : t.fetch(os::FetchRequest(c.entity).where(predicate))) ids.push_back(r->object_id());
                // The requests give no order, so the ids are sorted before the two lists are
                // compared.
                std::sort(ids.begin(), ids.end());
                return ids;
            });
        };
        auto typed = rows(c.typed);
        EXPECT_EQ(typed, rows(c.named)) << c.what;
        EXPECT_EQ(typed.size(), c.rows) << c.what;
    }
}

// Whatever folder of whichever account is selected, with or without a search, the list holds only rows of that
// selection: the folder itself, the same kind of folder of an enabled account for the unified account, the
// account's All Mail for its search; each thread once.
TEST_F(MessageListQuery, EveryFolderListsOnlyItsOwnRows) {
    auto& main = env.store->main_context();
    auto folders = main.fetch_all<CVTFolder>(os::fetch_of<CVTFolder>());
    // Makes sure the loop goes over the whole fixture: the unified inbox, three folders of the
    // first account and the inbox of the disabled one.
    ASSERT_EQ(folders.size(), 5u);
    for (auto& folder : folders) {
        auto account = folder->account();
        const bool unified_selection = account->accountType_case() == account_type::all;
        for (std::optional<std::int64_t> search : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{7}}) {
            // Names the selection in a failure message, since the same checks run for ten
            // combinations of folder and search.
            SCOPED_TRACE("folder type " + std::to_string(folder->folderType()) + (unified_selection ? " unified" : "") +
                         (search ? " search" : ""));
            auto request = CVTThreadSortQueryUtility::thread_sorts_clauses(account, folder, search);
            std::set<os::ObjectID> threads;
            for (auto& row : env.store->monitor_list<CVTThreadSort>(request)->objects()) {
                auto shown = row->folder();
                ASSERT_TRUE(shown);
                // insert reports false for an id already in the set, which is how a thread listed
                // by two rows is caught.
                EXPECT_TRUE(threads.insert(row->thread()->object_id()).second) << "a thread listed twice";
                EXPECT_EQ(row->action_removed(), 0);
                // A search moves the expected kind of folder to All Mail; otherwise the rows must
                // come from the kind selected.
                const auto kind = search ? raw_value(folder_type::all_mail) : folder->folderType();
                if (unified_selection) {
                    // For the unified account just the kind of the folder can be compared, as the
                    // rows belong to other accounts, which must be enabled.
                    EXPECT_EQ(shown->folderType(), kind);
                    EXPECT_EQ(shown->account()->accountState_case(), account_state::enabled);
                } else if (search) {
                    EXPECT_EQ(shown->account()->object_id(), account->object_id());
                    EXPECT_EQ(shown->folderType(), kind);
                } else {
                    EXPECT_EQ(shown->object_id(), folder->object_id());
                }
                // Spam threads may show in the spam folder alone, so that selection is left out of
                // the check.
                if (folder->folderType() != raw_value(folder_type::spam)) {
                    EXPECT_EQ(row->thread()->is_thread_spam(), 0);
                }
                if (search) {
                    EXPECT_EQ(row->thread()->search_index(), *search);
                }
            }
        }
    }
}

TEST_F(MessageListQuery, SearchWithoutAnAllMailFolderLooksEverywhere) {
    env.write([&](Transaction& t) {
        // The matching folders are fetched into a list first, so removing them does not disturb
        // the loop.
        for (auto& f : t.fetch_all<CVTFolder>(os::fetch_of<CVTFolder>().where(CVTFolder::k_folderType == folder_type::all_mail))) t.remove(f);
    });
    // Number 8 belongs to a thread in the inbox, so it is found now that the search reads all
    // folders of the account.
    EXPECT_EQ(subjects(first, first_inbox, 8), (Names{"found elsewhere"}));
    // Only the account's own rows: the disabled account's search finds nothing of the first account's.
    auto& main = env.store->main_context();
    // The fixture keeps no id for this inbox, so it is looked up by its account and type.
    auto disabled_inbox = main.fetch_one<CVTFolder>(os::fetch_of<CVTFolder>().where(
        CVTFolder::k_account == disabled && CVTFolder::k_folderType == folder_type::inbox));
    ASSERT_TRUE(disabled_inbox);
    EXPECT_EQ(subjects(disabled, disabled_inbox->object_id(), 8), Names{});
}

}  // namespace
}  // namespace vantor::test
