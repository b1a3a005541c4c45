/*
 * Stores records of the model in a real database file and checks what the store adds or keeps by
 * itself: defaults, dates, zguids, shared links and the files that belong to a record. Records are
 * made and changed inside env.write, and the tests read them back in a later transaction or
 * through the main context to see what was committed. Two tests also open the database directly
 * with SQL, one to turn it into an older store and one to list columns. The StoreDeletionFiles
 * fixture pairs records with folders, a file and tokens, to follow what a deletion takes with it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "LogCapture.h"
#include "Core/Errors/CVTError.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTAlias.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTSignature.h"
#include "Store/Model/CVTThread.h"
#include "Platform/Foundation/TokenStore.h"
#include "StoreTestEnvironment.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using os::Transaction;
using namespace std::chrono_literals;

// Accounts and aliases add their default signature to their mail: new ones, and those a store of the previous
// version kept with signatures off, which nothing could turn on.
TEST(StoreModel, AccountsUseTheirSignatureAlsoInAnOlderStore) {
    StoreTestEnvironment env;
    auto ids = env.write([](Transaction& t) {
        auto account = t.create<CVTAccount>();
        auto alias = t.create<CVTAlias>();
        EXPECT_EQ(account->useSignature(), 1);
        EXPECT_EQ(alias->useSignature(), 1);
        return std::vector<os::ObjectID>{account->object_id(), alias->object_id()};
    });
    // The path is kept for the reopening, and the store is closed before plain SQLite edits the
    // same file.
    auto file = env.database_file();
    env.store->close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Puts the file back to how an older store looked: signatures off and a schema version of 3.
    // Opening it again then has to run the migrations, which switch them on.
    for (const char* sql : {"UPDATE \"CVTAccount\" SET \"useSignature\" = 0", "PRAGMA user_version = 3"})
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    env.store = os::ObjectStore::open({file, vantor_model(), vantor_migrations()});
    // The default store is replaced together with env.store, so that code using the default does
    // not reach the closed one.
    os::ObjectStore::set_default_store(env.store);
    env.write([&](Transaction& t) {
        // The alias is fetched as a CVTAccount as well, which works because CVTAlias derives from
        // it.
        for (auto& id : ids) EXPECT_EQ(t.fetch_existing<CVTAccount>(id)->useSignature(), 1);
    });
}

TEST(StoreModel, EveryEntityOfTheModelCanBeStoredAndReadBack) {
    StoreTestEnvironment env;
    std::vector<std::string> names;
    for (auto& entity : vantor_model()->entities()) {
        if (!entity.is_abstract()) names.push_back(entity.name());
    }
    EXPECT_EQ(names.size(), 22u);  // every entity but the abstract CVTBase
    auto ids = env.write([&](Transaction& t) {
        std::vector<os::ObjectID> out;
        // Nothing is set on the new records, so each entity must be storable with its defaults
        // alone. The ids come out in the order of names, which the loop below relies on to pair
        // them by index.
        for (auto& name : names) out.push_back(t.create(vantor_model()->named(name))->object_id());
        return out;
    });
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto record = env.store->main_context().existing(ids[i]);
        ASSERT_TRUE(record) << names[i];
        EXPECT_EQ(record->entity().name(), names[i]);
    }
}

TEST(StoreModel, InsertGivesDatesAndAnUpperCaseGuidOfItsOwn) {
    StoreTestEnvironment env;
    auto [a, b, action_date] = env.write([](Transaction& t) {
        auto first = t.create<CVTAccount>();
        auto second = t.create<CVTThread>();
        auto action = t.create<CVTAction>();
        EXPECT_TRUE(first->createDate() && first->updateDate());
        EXPECT_LE(*first->createDate(), *first->updateDate());
        // The tuple holds copies of the texts, so they can be compared after the transaction and
        // its records are gone.
        return std::tuple{*first->zguid(), *second->zguid(), action->date().has_value()};
    });
    // Accepts the 8-4-4-4-12 form: 32 hex digits and 4 dashes make 36 characters, with the dashes
    // at indexes 8, 13, 18 and 23. Lower-case digits fail.
    auto is_upper_uuid = [](const std::string& text) {
        if (text.size() != 36) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            char c = text[i];
            if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
        }
        return true;
    };
    EXPECT_TRUE(is_upper_uuid(a)) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(action_date);
    // Time-ordered (version 7), so the zguid indexes grow at their end: one made later sorts after.
    EXPECT_EQ(a[14], '7') << a;
    // Index 19 is the first digit of the fourth group, whose top two bits are fixed in a UUID of
    // this kind, which leaves 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << a;
    // The leading digits of a version 7 UUID count milliseconds, so after 2 ms the next one starts
    // with a higher number. With equal length and upper-case digits, comparing the texts compares
    // those numbers.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto later = env.write([](Transaction& t) { return *t.create<CVTThread>()->zguid(); });
    EXPECT_LT(a, later);
    EXPECT_LT(b, later);
}

TEST(StoreModel, SavesRefreshUpdateDateUnlessItWasSetExplicitly) {
    StoreTestEnvironment env;
    auto id = env.write([](Transaction& t) { return t.create<CVTFolder>()->object_id(); });
    // Each call opens a transaction of its own, so it sees the date that the previous write saved.
    auto read_update = [&] {
        return env.write([&](Transaction& t) { return *t.fetch_existing<CVTFolder>(id)->updateDate(); });
    };
    auto before = read_update();
    // Lets the clock move on, since a save in the same instant could give an equal date and fail
    // the greater-than check.
    std::this_thread::sleep_for(2ms);
    env.write([&](Transaction& t) { t.fetch_existing<CVTFolder>(id)->set_name("Inbox"); });
    auto after_change = read_update();
    EXPECT_GT(after_change, before);

    os::Date chosen = std::chrono::system_clock::from_time_t(1000000000);
    env.write([&](Transaction& t) {
        auto f = t.fetch_existing<CVTFolder>(id);
        // Both the date and the name change in one save: the name alone would refresh the date, so
        // this shows that the explicit one wins.
        f->set_updateDate(chosen);
        f->set_name("Other");
    });
    EXPECT_EQ(read_update(), chosen);
    env.write([&](Transaction& t) { t.fetch_existing<CVTFolder>(id); });  // read only: no save of it
    EXPECT_EQ(read_update(), chosen);
}

TEST(StoreModel, AccountRecordsHoldNoTokenColumns) {
    StoreTestEnvironment env;
    os::Connection connection(env.database_file(), os::Connection::Mode::read_only);
    // Asks SQLite for the columns the table really has, over a second, read-only connection,
    // instead of trusting the model's description.
    auto s = connection.prepare("SELECT name FROM pragma_table_info('CVTAccount')");
    std::set<std::string> columns;
    while (s.step()) columns.insert(s.column_text(0));
    // Guards the checks below: with a wrong table name the set would be empty and the missing
    // token columns would prove nothing.
    EXPECT_TRUE(columns.contains("mail"));
    for (const char* secret : {"tokenAccess", "tokenData", "tokenRefresh"}) EXPECT_FALSE(columns.contains(secret)) << secret;
}

TEST(StoreModel, SharedTargetsKeepEveryLink) {
    StoreTestEnvironment env;
    env.write([](Transaction& t) {
        auto original = t.create<CVTMessage>();
        auto signature = t.create<CVTSignature>();
        auto message_id = t.create<CVTMessageId>();
        std::vector<std::shared_ptr<CVTLocalMessage>> drafts;
        // Two drafts share one message, one signature and one message id. If a target could hold
        // just one draft, linking the second would cut the first loose, so the checks wait until
        // both are linked.
        for (int i = 0; i < 2; ++i) {
            auto draft = t.create<CVTLocalMessage>();
            draft->set_replyMessage(original);
            draft->set_signature(signature);
            draft->set_messageId(message_id);
            drafts.push_back(draft);
        }
        for (auto& d : drafts) {
            EXPECT_EQ(d->replyMessage(), original);
            EXPECT_EQ(d->signature(), signature);
            EXPECT_EQ(d->messageId(), message_id);
        }
        EXPECT_EQ(original->localMessages_count(), 2u);
        EXPECT_EQ(signature->drafts_count(), 2u);
        EXPECT_EQ(message_id->messages_count(), 2u);
        // Asked for a single message, the shared id answers with the draft linked first.
        EXPECT_EQ(message_id->message(), drafts[0]);
    });
}

// An account with an alias, a message with an attachment file on disk, tokens, and a message
// without an account. The ids are kept instead of the records, so each test fetches them in its
// own transaction.
class StoreDeletionFiles : public ::testing::Test {
protected:
    StoreTestEnvironment env;
    LogCapture logs;
    os::ObjectID account, alias, message, orphan;
    fs::path account_folder, alias_folder, message_file;

    void SetUp() override {
        env.write([&](Transaction& t) {
            auto a = t.create<CVTAccount>();
            a->set_mail("owner@example.com");
            auto al = t.create<CVTAlias>();
            al->set_mail("alias@example.com");
            al->set_account(a);
            auto m = t.create<CVTMessage>();
            m->set_account(a);
            auto att = t.create<CVTAttachment>();
            att->set_name("report.pdf");
            att->set_message(m);
            // The folder trees are made before attachment_path, which creates the directories the
            // file needs inside them.
            account_folder = CVTPathUtility::create_account_folders(*a);
            alias_folder = CVTPathUtility::create_account_folders(*al);
            message_file = CVTPathUtility::attachment_path(*att);
            std::ofstream(message_file) << "data";
            // Belongs to no account, so there is no folder its deletion could clean.
            auto lone = t.create<CVTMessage>();
            account = a->object_id();
            alias = al->object_id();
            message = m->object_id();
            orphan = lone->object_id();
        });
        // Tokens are filed under the account's zguid, outside the database, so a deletion has to
        // remove them separately.
        TokenStore::shared()->set(*env.write([&](Transaction& t) { return t.fetch_existing<CVTAccount>(account)->zguid(); }),
                                     CVTTokenSet{"access", {1, 2}, "refresh"});
    }
};

TEST_F(StoreDeletionFiles, FilesGoOnlyOnceTheDeletionHasCommitted) {
    // The throw after the removal undoes the transaction, so both the record and its file must
    // still be there afterwards.
    EXPECT_THROW(env.write([&](Transaction& t) {
        t.remove(t.existing(message));
        EXPECT_TRUE(fs::exists(message_file)) << "nothing is removed before the commit";
        throw CVTError(data_error::generic_error);
    }),
                 CVTError);
    EXPECT_TRUE(fs::exists(message_file));
    EXPECT_TRUE(env.store->main_context().existing(message));

    env.write([&](Transaction& t) { t.remove(t.existing(message)); });
    EXPECT_FALSE(fs::exists(message_file));
    // The file lies in a folder of its attachment inside the folder of the message, so two steps
    // up from the file is the message folder, which must be gone too.
    EXPECT_FALSE(fs::exists(fs::path(message_file).parent_path().parent_path()));
    EXPECT_TRUE(fs::exists(account_folder));

    // Deleting a message that has no account must pass without logging a cleaning error.
    env.write([&](Transaction& t) { t.remove(t.existing(orphan)); });
    EXPECT_EQ(logs.count_starting_with("error cleaning"), 0);
}

TEST_F(StoreDeletionFiles, AliasTakesOnlyItsOwnFolderAndAccountTakesEverything) {
    env.write([&](Transaction& t) { t.remove(t.existing(alias)); });
    EXPECT_FALSE(fs::exists(alias_folder));
    EXPECT_TRUE(fs::exists(account_folder));

    // Read before the removal, because afterwards there is no record left to ask for the key of
    // the tokens.
    auto zguid = *env.store->main_context().fetch_existing<CVTAccount>(account)->zguid();
    env.write([&](Transaction& t) { t.remove(t.existing(account)); });
    EXPECT_FALSE(fs::exists(account_folder));
    EXPECT_FALSE(env.store->main_context().existing(message)) << "messages go with their account";
    EXPECT_FALSE(TokenStore::shared()->get(zguid)) << "and so do its tokens";
}

TEST_F(StoreDeletionFiles, AFolderThatCannotBeRemovedIsLoggedAndTheRecordStillGoes) {
    // Without write permission on AMessages nothing can be removed from it, so cleaning the
    // message folder fails after the record's deletion has committed.
    fs::permissions(account_folder / "AMessages", fs::perms::owner_read | fs::perms::owner_exec);
    env.write([&](Transaction& t) { t.remove(t.existing(message)); });
    // Given back at once, so that the folder can be deleted when the test ends.
    fs::permissions(account_folder / "AMessages", fs::perms::owner_all);
    EXPECT_FALSE(env.store->main_context().existing(message));
    // Root is not held back by permission bits, so for root the cleaning succeeds and there is no
    // error to count.
    if (geteuid() != 0) {
        EXPECT_EQ(logs.count_starting_with("error cleaning message "), 1);
    }
}

}  // namespace
}  // namespace vantor::test
