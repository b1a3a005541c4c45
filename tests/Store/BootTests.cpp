/*
 * Starts the store through CVTBoot::boot_data in a temporary home and checks what each start
 * leaves: the files, the log, the default store and the failure handed to the callback. The
 * fixture rebuilds the folder tree for each test and closes the default store afterwards, since
 * that store and the configuration are shared by the process. Tests that start twice close the
 * store and clear the default in between, as a relaunch would. The later tests follow the sweep of
 * file folders that records no longer own, and the store's options and erasure.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <future>
#include <thread>

#include "LogCapture.h"
#include "Platform/ObjectStore/StoreFiles.h"
#include "Platform/System/Paths.h"
#include "Store/Boot/CVTBoot.h"
#include "Store/Boot/STRCustomSQLiteStore.h"
#include "Store/Files/CVTFileFolderSweep.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTSignature.h"
#include "StoreTestEnvironment.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns the callback into a return value: nothing on success, the error otherwise. Waiting on the
// future works whether the callback runs on this thread or another. The callback refers to locals
// of this function, so it must not be called after the wait ends.
std::optional<CVTError> boot_failure(const std::optional<std::string>& name) {
    std::promise<std::optional<CVTError>> done;
    int calls = 0;
    CVTBoot::boot_data(name, [&](std::optional<CVTError> failure) {
        ++calls;
        done.set_value(std::move(failure));
    });
    auto failure = done.get_future().get();
    EXPECT_EQ(calls, 1);
    return failure;
}

bool boot(const std::optional<std::string>& name) { return !boot_failure(name); }

// Every file of the folder with its bytes.
std::map<std::string, std::string> folder_contents(const fs::path& folder) {
    // Keyed by file name, so two snapshots compare equal whatever order the directory is listed
    // in. A file added, removed or altered makes them differ.
    std::map<std::string, std::string> contents;
    for (auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        contents[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
}

class Boot : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so the configuration is reset and its folders are
    // created with the temporary home already in place.
    TempHome home;
    LogCapture logs;
    void SetUp() override {
        CVTConfig::shared().reset();
        CVTConfig::shared().create_folder_tree(app_support_folder_name);
    }
    void TearDown() override {
        // A test whose start failed leaves no default store, hence the check. The store is closed
        // before the default is cleared, while it can still be reached.
        if (auto store = os::ObjectStore::default_store()) store->close();
        os::ObjectStore::set_default_store(nullptr);
        CVTConfig::shared().reset();
    }
    // Needs app_data_path to be set, so the test that clears it does not call this.
    fs::path data() const { return *CVTConfig::shared().app_data_path; }
};

TEST_F(Boot, FirstLaunchCreatesTheStoreAndMakesItTheDefault) {
    ASSERT_TRUE(boot("VantorOSX"));
    fs::path file = data() / "VantorOSX.sqlite";
    EXPECT_TRUE(fs::exists(file));
    // SQLite keeps these two files beside the database while it is open in WAL mode, so they are
    // checked before anything closes the store.
    EXPECT_TRUE(fs::exists(os::wal_file(file)));
    EXPECT_TRUE(fs::exists(os::shm_file(file)));
    EXPECT_TRUE(logs.contains("Successfully added sqlite store"));
    EXPECT_TRUE(logs.contains("CVTBoot_data VantorOSX"));
    auto store = os::ObjectStore::default_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->file(), file);
    // Creating a record shows that the store can be used, not merely that its file exists.
    store->perform_and_wait([](os::Transaction& t) { t.create<CVTAccount>(); });
}

TEST_F(Boot, NoNameMeansVantor) {
    ASSERT_TRUE(boot(std::nullopt));
    EXPECT_TRUE(fs::exists(data() / "Vantor.sqlite"));
}

// Quiet refers to the log alone: the caller is still handed a failure, but no line about adding
// the store is written and no default is set.
TEST_F(Boot, WithoutADataFolderItFailsQuietly) {
    CVTConfig::shared().app_data_path.reset();
    EXPECT_FALSE(boot("VantorOSX"));
    EXPECT_FALSE(os::ObjectStore::default_store());
    EXPECT_EQ(logs.count_starting_with("Failed adding sqlite store"), 0);
}

TEST_F(Boot, AStoreThatCannotBeOpenedIsLoggedReportedAndLeftAsItIs) {
    fs::path file = data() / "VantorOSX.sqlite";
    // One a later version wrote: this build's store with a higher schema version.
    ASSERT_TRUE(boot("VantorOSX"));
    os::ObjectStore::default_store()->close();
    os::ObjectStore::set_default_store(nullptr);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 9999", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection brings SQLite's write-ahead log into the main file. The copy
    // read next from that file alone therefore holds the raised version.
    sqlite3_close(db);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string newer((std::istreambuf_iterator<char>(in)), {});

    struct Case {
        std::string bytes;
        // SQLite's own codes and the store's codes arrive in the same error domain, so one field
        // serves both cases.
        long code;
    } cases[] = {{std::string(4096, 'z'), SQLITE_NOTADB}, {newer, os::StoreError::newer_store}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The whole folder is emptied, so no journal of an earlier store is left to be read
        // together with the bytes written next.
        for (auto& entry : fs::directory_iterator(data())) fs::remove(entry.path());
        std::ofstream(file, std::ios::binary) << c.bytes;
        auto before = folder_contents(data());
        auto failure = boot_failure("VantorOSX");
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->is_domain(error_domain::store)) << failure->text();
        EXPECT_EQ(failure->code(), c.code) << failure->text();
        EXPECT_FALSE(os::ObjectStore::default_store());
        // Names and bytes are both compared: the start may neither repair, replace or move the
        // file nor leave a journal beside it.
        EXPECT_EQ(folder_contents(data()), before);
    }
    EXPECT_EQ(logs.count_starting_with("Failed adding sqlite store with error: "), 2);
}

TEST_F(Boot, StartUpRemovesFileFoldersThatNoRecordOwns) {
    ASSERT_TRUE(boot("VantorOSX"));
    // Records whose files are kept.
    os::ObjectStore::default_store()->perform_and_wait([](os::Transaction& t) {
        // The identifiers set here are the folder names used below; a folder is owned when a
        // record at its level carries its name.
        auto account = t.create<CVTAccount>();
        account->set_zguid("ACC");
        auto message = t.create<CVTMessage>();
        message->set_zguid("MSG");
        message->set_account(account);
        auto attachment = t.create<CVTAttachment>();
        attachment->set_zguid("ATT");
        attachment->set_message(message);
        auto signature = t.create<CVTSignature>();
        signature->set_zguid("SIG");
        signature->set_account(account);
    });
    os::ObjectStore::default_store()->close();
    os::ObjectStore::set_default_store(nullptr);

    // What crashes between writing a file and committing its record leave, beside what is owned.
    fs::path files = *CVTConfig::shared().app_file_path;
    // The loose file directly in the message folder is kept with it, although no attachment owns
    // it.
    const std::vector<std::string> kept = {"ACC/aainfo.txt", "ACC/AMessages/MSG/ATT/report.pdf", "ACC/AMessages/MSG/loose.html",
                                           "ACC/ASignatures/SIG/ATT/logo.png"};
    const std::vector<std::string> orphans = {"GONE/aainfo.txt", "ACC/AMessages/NOMSG/ATT/a.pdf",
                                              "ACC/AMessages/local_NOMSG/x", "ACC/AMessages/MSG/NOATT/b.pdf",
                                              "ACC/ASignatures/NOSIG/ATT/c.png", "ACC/ASignatures/SIG/NOATT/d.png"};
    for (const auto& file : kept) {
        fs::create_directories((files / file).parent_path());
        std::ofstream(files / file) << "x";
    }
    for (const auto& file : orphans) {
        fs::create_directories((files / file).parent_path());
        std::ofstream(files / file) << "x";
    }

    // The topmost folder without an owner is listed for each orphan. ACC/AMessages/NOMSG/ATT goes
    // with NOMSG and is not counted by itself, so six are expected in the log.
    const std::vector<std::string> orphan_folders = {"GONE", "ACC/AMessages/NOMSG", "ACC/AMessages/local_NOMSG",
                                                     "ACC/AMessages/MSG/NOATT", "ACC/ASignatures/NOSIG",
                                                     "ACC/ASignatures/SIG/NOATT"};
    // Left by an earlier run.
    for (const auto& folder : orphan_folders) fs::last_write_time(files / folder, fs::file_time_type::clock::now() - 1h);

    // Start-up completes first; the sweep follows in the background.
    ASSERT_TRUE(boot("VantorOSX"));
    // The sweep's log line is the signal that it is done; the files are looked at only after it.
    // The wait gives up after ten seconds, and the check after the loop turns that into a failure.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!logs.contains("sweep_file_folders removed 6") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(logs.contains("sweep_file_folders removed 6"));
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(files / file)) << file;
    for (const auto& folder : orphan_folders) EXPECT_FALSE(fs::exists(files / folder)) << folder;
}

TEST_F(Boot, TheSweepLeavesFoldersWrittenSinceTheLaunchStarted) {
    ASSERT_TRUE(boot("VantorOSX"));
    // A message folder written after start-up whose record is not committed yet.
    fs::path files = *CVTConfig::shared().app_file_path;
    fs::create_directories(files / "NEWACC/AMessages/NEWMSG/ATT");
    std::ofstream(files / "NEWACC/AMessages/NEWMSG/ATT/a.pdf") << "x";
    // The store has no record for NEWACC, so its age alone protects the folder: written just now,
    // it is newer than a launch set one hour back.
    auto launch = fs::file_time_type::clock::now() - 1h;
    EXPECT_EQ(CVTFileFolderSweep::remove_unowned_folders(*os::ObjectStore::default_store(), files, launch), 0);
    EXPECT_TRUE(fs::exists(files / "NEWACC/AMessages/NEWMSG/ATT/a.pdf"));
}

TEST_F(Boot, StoreOptionsAndErase) {
    // Given the same path that the start below uses, so erase works on the file that start
    // creates.
    STRCustomSQLiteStore store(data() / "VantorOSX.sqlite");
    EXPECT_EQ(store.options_for(0), (STRCustomSQLiteStore::Options{"WAL", false, false}));
    EXPECT_EQ(store.options_for(4), (STRCustomSQLiteStore::Options{"WAL", true, true}));
    ASSERT_TRUE(boot("VantorOSX"));
    // Closed before the erasure, so the file is not in use. The default is not cleared here, so
    // TearDown closes the same store again.
    os::ObjectStore::default_store()->close();
    ASSERT_TRUE(store.erase());
    EXPECT_FALSE(fs::exists(store.file_url()));
    EXPECT_TRUE(STRCustomSQLiteStore::trash_folder().string().starts_with(paths::caches().string()));
}

}  // namespace
}  // namespace vantor::test
