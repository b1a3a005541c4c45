/*
 * Fills an object store with numbered messages and replays the resulting rows through bare SQLite,
 * so the same data can be written both ways. BenchStore opens or seeds the store and adds
 * messages; read_rows turns a database file into plain values, and new_rows subtracts one such
 * snapshot from a later one. plain_insert then writes that difference into a file which must
 * already have the same tables, because nothing on the SQLite side creates a schema. TableRows is
 * the one form in which data passes between these steps.
 */
#pragma once
// A store with one account, its inbox and All Mail folders, and the way a refresh stores messages into it;
// plus the plain-SQLite side the store benchmarks compare with.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/VantorModel.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace bench {

namespace fs = std::filesystem;
using namespace vantor;

inline fs::path scratch_folder() {
    // The process id keeps benchmarks running at the same time apart; within one process each call
    // returns the same folder.
    auto dir = fs::temp_directory_path() / ("vantor-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

struct BenchStore {
    std::shared_ptr<os::ObjectStore> store;
    os::ObjectID account, inbox;

    // Creates the account and its folders when the file is new.
    explicit BenchStore(const fs::path& file) {
        store = os::ObjectStore::open({file, vantor_model(), {}});
        std::tie(account, inbox) = store->perform_and_wait([](os::Transaction& t) {
            // An account found in the file means it was seeded before, and the type 1 folder is
            // then expected too, since the code below creates both in one transaction.
            if (auto a = t.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>())) {
                auto f = t.fetch_one<CVTFolder>(os::fetch_of<CVTFolder>().where(os::key("folderType") == std::int64_t{1}));
                return std::pair{a->object_id(), f->object_id()};
            }
            auto a = t.create<CVTAccount>();
            a->set_accountType(2);
            a->set_accountState(1);
            std::shared_ptr<CVTFolder> inbox_folder;
            for (int type : {1, 7, 50}) {
                auto f = t.create<CVTFolder>();
                f->set_account(a);
                f->set_folderType(static_cast<std::int16_t>(type));
                f->set_zguid("folder-" + std::to_string(type));
                if (type == 1) inbox_folder = f;
            }
            return std::pair{a->object_id(), inbox_folder->object_id()};
        });
    }
    ~BenchStore() { store->close(); }

    // Stores count messages in one transaction, per_thread of them in each thread, the way a refresh does.
    void add_messages(int count, int offset, int per_thread = 1) {
        store->perform_and_wait([&](os::Transaction& t) {
            // Only object ids are kept between calls, so the account and the folder are fetched
            // again inside each transaction.
            auto a = t.fetch_existing<CVTAccount>(account);
            auto folder = t.fetch_existing<CVTFolder>(inbox);
            for (int i = 0; i < count; ++i) {
                auto m = t.create<CVTMessage>();
                int n = offset + i;
                std::string id = std::to_string(n);
                m->set_gmailMessageId(id);
                // Integer division groups consecutive numbers: with per_thread 3, messages 0 to 2
                // get "t0" and 3 to 5 get "t1". An offset that is not a multiple of per_thread
                // continues an earlier thread: 4 gives "t1". per_thread must not be zero.
                m->set_gmailThreadId(std::string("t").append(std::to_string(n / per_thread)));
                m->set_subject("Subject " + id);
                m->set_snippet("A snippet of the message body");
                // Dates lie one second apart, so a higher number is a newer message.
                m->set_date(std::chrono::system_clock::from_time_t(1600000000 + n));
                m->set_account(a);
                m->add_to_folders(folder);
                CVTThreadUtility::attach_message_to_thread(a, m, t);
            }
        });
    }
};

// The rows of every table of an SQLite file, as plain values.
using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Cell>;
using TableRows = std::map<std::string, std::vector<Row>>;

inline TableRows read_rows(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'", -1, &list,
                       nullptr);
    while (sqlite3_step(list) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    TableRows out;
    for (auto& table : tables) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &s, nullptr);
        // Made before the first step, so an empty table still gets an entry, with no rows.
        auto& rows = out[table];
        while (sqlite3_step(s) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                switch (sqlite3_column_type(s, c)) {
                    // SQLite's 64-bit type may differ from std::int64_t (long long against long on
                    // 64-bit Linux); the conversion picks the variant's integer alternative
                    // exactly.
                    case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(s, c)}); break;
                    case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(s, c)); break;
                    case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
                    // Text and blobs both become strings, taken by byte count so that embedded
                    // zero bytes survive. From here on a Cell no longer tells the two apart.
                    default:
                        row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_blob(s, c)),
                                                     static_cast<std::size_t>(sqlite3_column_bytes(s, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

// The rows of after that before does not hold: records by identity (their first column), join rows whole.
inline TableRows new_rows(const TableRows& before, const TableRows& after) {
    TableRows out;
    for (auto& [table, rows] : after) {
        // A join row's first column can repeat: if before holds (1, 5), comparing that column
        // alone would drop a new (1, 6). For records, a row whose first column is known is left
        // out even when its other values changed.
        bool whole = table.starts_with("J_");
        std::set<Row> old;
        if (auto it = before.find(table); it != before.end()) {
            for (auto& row : it->second) old.insert(whole ? row : Row{row.front()});
        }
        for (auto& row : rows) {
            // A table gets an entry only once it has a new row; one missing from before has all
            // its rows taken as new.
            if (!old.contains(whole ? row : Row{row.front()})) out[table].push_back(row);
        }
    }
    return out;
}

// A plain SQLite connection with the same settings as the store.
inline sqlite3* plain_open(const fs::path& file) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE the file must exist already. NOMUTEX leaves it to the caller to
    // use the connection from one thread at a time.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // foreign_keys and synchronous hold for this connection only and must be set on each open,
    // while WAL mode stays with the file.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr,
                 nullptr);
    return db;
}

// Plain SQLite: one transaction, one prepared INSERT per table; record tables first, join tables (whose keys
// refer to them) after.
inline void plain_insert(sqlite3* db, const TableRows& rows) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& [table, list] : rows) {
            // Pass 0 skips the "J_" tables and pass 1 all others, so with foreign keys on, the
            // records exist before join rows refer to them.
            if (list.empty() || (table.starts_with("J_") != (pass == 1))) continue;
            std::string sql = "INSERT INTO \"" + table + "\" VALUES (";
            // Three columns give "?,?,?". The count comes from the first row and no columns are
            // named, so all rows need that width and the target table's column order.
            for (std::size_t i = 0; i < list.front().size(); ++i) sql += i ? ",?" : "?";
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v3(db, (sql + ")").c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
            for (auto& row : list) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    int index = static_cast<int>(i) + 1;
                    if (auto* n = std::get_if<std::int64_t>(&row[i])) sqlite3_bind_int64(s, index, *n);
                    else if (auto* d = std::get_if<double>(&row[i])) sqlite3_bind_double(s, index, *d);
                    else if (auto* t = std::get_if<std::string>(&row[i]))
                        sqlite3_bind_text(s, index, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
                    else sqlite3_bind_null(s, index);
                }
                // A failed row is reported and the loop goes on; the rows that succeeded are still
                // committed.
                if (sqlite3_step(s) != SQLITE_DONE) std::fprintf(stderr, "plain insert into %s: %s\n", table.c_str(), sqlite3_errmsg(db));
                sqlite3_reset(s);
            }
            sqlite3_finalize(s);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

inline void plain_insert(const fs::path& file, const TableRows& rows) {
    sqlite3* db = plain_open(file);
    plain_insert(db, rows);
    sqlite3_close(db);
}

}  // namespace bench
