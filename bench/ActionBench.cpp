// Archiving 1,000 inbox threads of a store of 100,000 messages through the action manager, against the Gmail
// test server:
//  - the time from the command until its records are written and the threads' rows hidden (one transaction),
//    the median of several rounds, each on 1,000 threads of its own, beside the plain baseline of one SQLite
//    UPDATE that hides the same number of rows, and the ratio;
//  - the last round's whole run, with the server's quota meter on, until every record is done: requests, quota
//    units, wall time, 429 answers from the server and whether any reached the caller (a record that did not
//    end done). The rounds before it run with the meter off, so they take seconds, not the quota's minute.
// The archived threads exist on the test server and in the store; the other messages are written straight into
// the store with its own batch writes (threads of ten in the inbox), so that the store is full-sized without a
// sync that would take minutes.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/Sync/SyncTestEnvironment.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "BenchSupport.h"
#include "UnpacedService.h"
#include "Platform/Google/GmailQuota.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

const std::string bench_mail = "archive@vantor.test";
constexpr int archived_threads = 1000;
constexpr int rounds = 5;  // the last one with the quota meter on
constexpr int store_messages = 100000;
constexpr int filler_thread_size = 10;
constexpr int batch_threads = 500;

struct Figures {
    int units = 0, requests = 0, calls = 0, rate_limited = 0;  // requests: HTTP requests; calls: Gmail calls
};

Figures figures() {
    Figures f;
    for (const auto& r : test::sync_peer().requests()) {
        if (r.status != 429) f.units += gmail_quota::units(GoogleRequest(r.method, r.path));
        f.requests += !r.in_batch;
        f.calls += r.path.rfind("/gmail/v1/users/me/", 0) == 0;
        f.rate_limited += r.status == 429;
    }
    return f;
}

// A plain connection to the store's file, for the baseline.
struct Plain {
    sqlite3* db = nullptr;
    std::int64_t folder = 0;  // the inbox: the rows the archive hides
    Plain(const std::string& file, std::int64_t folder) : folder(folder) {
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 10000);
        // The store's own setting: neither side waits for the disk at commit.
        sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    ~Plain() { sqlite3_close(db); }
    // One UPDATE of the rows of the given threads; the number of rows changed.
    int hide(const std::vector<std::int64_t>& threads, int value) {
        std::string sql = "UPDATE \"CVTThreadSort\" SET \"action_removed\" = ? WHERE \"folder_id\" = ? AND \"thread_id\" IN (";
        for (std::size_t i = 0; i < threads.size(); ++i) sql += i ? ",?" : "?";
        sql += ")";
        sqlite3_stmt* update = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &update, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
            return 0;
        }
        sqlite3_bind_int(update, 1, value);
        sqlite3_bind_int64(update, 2, folder);
        for (std::size_t i = 0; i < threads.size(); ++i) sqlite3_bind_int64(update, static_cast<int>(i) + 3, threads[i]);
        if (sqlite3_step(update) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db);
        sqlite3_finalize(update);
        return sqlite3_changes(db);
    }
    int hidden(const std::vector<std::int64_t>& threads) {
        std::string sql = "SELECT count(*) FROM \"CVTThreadSort\" WHERE \"action_removed\" = 1 AND \"thread_id\" IN (";
        for (std::size_t i = 0; i < threads.size(); ++i) sql += i ? ",?" : "?";
        sql += ")";
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr);
        for (std::size_t i = 0; i < threads.size(); ++i) sqlite3_bind_int64(count, static_cast<int>(i) + 1, threads[i]);
        int n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
        sqlite3_finalize(count);
        return n;
    }
};

class ActionBench : public ::testing::Test {
protected:
    test::SyncTestEnvironment env;
};

TEST_F(ActionBench, ArchiveAThousandThreadsOfALargeStore) {
    auto& peer = test::sync_peer();
    peer.add_account(bench_mail);
    std::vector<testpeer::AddedMessage> added;
    auto setup_start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds * archived_threads; ++i) {
        testpeer::NewMessage m;
        m.rfc822 = "From: Ann <ann@example.com>\r\nTo: " + bench_mail + "\r\nSubject: topic " + std::to_string(i) +
                   "\r\nMessage-ID: <bench-" + std::to_string(i) + "@example.com>\r\n\r\nHello\r\n";
        m.label_ids = {"INBOX"};
        m.internal_date_ms = 1764547200000 + i * 60000;
        added.push_back(peer.add_message(bench_mail, m));
    }
    auto account = env.signed_in(bench_mail);
    auto labels = make_op<CVTListMultipleFoldersOperation>();
    env.run({labels});
    ASSERT_FALSE(labels->error()) << labels->error()->text();
    auto inbox = env.folder_shadow(account, "INBOX")->folder;

    // The store: the archived threads as a sync stores them, then filler threads up to the message count.
    std::vector<os::ObjectID> archived;  // round after round, archived_threads each
    auto base = os::Date(std::chrono::milliseconds(1764547200000));
    auto write_threads = [&](int from, int to, bool server_threads) {
        env.write([&](os::Transaction& t) {
            auto owner = t.fetch_existing<CVTAccount>(account);
            auto folder = t.fetch_existing<CVTFolder>(inbox);
            for (int i = from; i < to; ++i) {
                auto thread = t.create<CVTThread>();
                thread->set_account(owner);
                int size = server_threads ? 1 : filler_thread_size;
                thread->set_gmailThreadId(server_threads ? added[static_cast<std::size_t>(i)].thread_id : "f" + std::to_string(i));
                for (int j = 0; j < size; ++j) {
                    auto message = t.create<CVTMessage>();
                    message->set_account(owner);
                    message->set_thread(thread);
                    message->set_gmailMessageId(server_threads ? added[static_cast<std::size_t>(i)].id
                                                               : std::string("f").append(std::to_string(i)).append("m").append(std::to_string(j)));
                    message->set_gmailThreadId(thread->gmailThreadId());
                    message->set_date(base + std::chrono::minutes(i * size + j));
                    message->set_subject("topic " + std::to_string(i));
                    message->add_to_folders(folder);
                }
                CVTThreadUtility::refresh_thread(thread, t);
                if (server_threads) archived.push_back(thread->object_id());
            }
        });
    };
    const int server_threads = rounds * archived_threads;
    for (int from = 0; from < server_threads; from += batch_threads) {
        write_threads(from, std::min(server_threads, from + batch_threads), true);
    }
    int filler_threads = (store_messages - server_threads) / filler_thread_size;
    for (int from = 0; from < filler_threads; from += batch_threads) {
        write_threads(from, std::min(filler_threads, from + batch_threads), false);
    }
    double setup = std::chrono::duration<double>(std::chrono::steady_clock::now() - setup_start).count();
    std::printf("store of %d messages (%d threads) written in %.1f s\n", server_threads + filler_threads * filler_thread_size,
                server_threads + filler_threads, setup);

    auto round_threads = [&](int round) {
        auto first = archived.begin() + static_cast<std::ptrdiff_t>(round) * archived_threads;
        return std::vector<os::ObjectID>(first, first + archived_threads);
    };
    auto rows_of = [](const std::vector<os::ObjectID>& ids) {
        std::vector<std::int64_t> rows;
        for (const auto& id : ids) rows.push_back(id.row);
        return rows;
    };
    auto rows = rows_of(round_threads(rounds - 1));
    Plain plain(env.database_file().string(), inbox.row);
    ASSERT_EQ(plain.hidden(rows), 0);
    std::vector<double> updates;
    for (int i = 0; i < 5; ++i) {
        int changed = 0;
        updates.push_back(bench::seconds_of([&] { changed = plain.hide(rows, 1); }));
        EXPECT_EQ(changed, archived_threads);
        plain.hide(rows, 0);
    }

    // The plain connection's writes make the store's own connection drop its cached pages; in the running
    // client no other connection writes the file, so the writer reads the threads back here, outside the time,
    // and both sides run warm.
    env.write([&](os::Transaction& t) {
        for (const auto& id : archived) (void)CVTThreadUtility::sorted_folders(*t.fetch_existing<CVTThread>(id));
        return 0;
    });

    CVTAccountManager::shared()->my_selected_folder = env.main_record<CVTFolder>(inbox);
    // The manager exists long before a command in the running client: made here, outside the time.
    auto& manager = CVTActionManager::shared();
    struct Round {
        double hidden_after = 0;  // seconds from the command until the rows are hidden
        int hidden_rows = 0;
        double wall = 0;  // seconds until every record is done
        std::optional<CVTError> error;
    };
    auto archive_round = [&](int round) {
        auto ids = round_threads(round);
        std::vector<std::shared_ptr<CVTThread>> selection;
        for (const auto& id : ids) selection.push_back(env.main_record<CVTThread>(id));
        auto info = std::make_shared<CVTRunActionInfo>(env.main_record<CVTFolder>(inbox));
        info->action_type = cvt_action_type::archive;
        info->threads = selection;
        // Shared with the callbacks, which may still come should a wait below give up.
        struct Progress {
            std::chrono::steady_clock::time_point start;
            std::atomic<double> hidden_after{0};
            std::optional<CVTError> error;
            std::atomic<bool> done{false};
        };
        auto progress = std::make_shared<Progress>();
        info->local_block = [progress] {
            progress->hidden_after =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - progress->start).count();
        };
        info->block = [progress](std::optional<CVTError> error) {
            progress->error = error;
            progress->done = true;
        };
        progress->start = std::chrono::steady_clock::now();
        manager.run_action_info(info);
        Round result;
        EXPECT_TRUE(main_queue::spin_until([&] { return progress->hidden_after.load() > 0; }, 120s));
        result.hidden_rows = plain.hidden(rows_of(ids));
        EXPECT_TRUE(main_queue::spin_until([&] { return progress->done.load(); }, 300s));
        result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress->start).count();
        result.hidden_after = progress->hidden_after.load();
        if (progress->done) result.error = progress->error;
        EXPECT_FALSE(result.error) << result.error->text();
        EXPECT_EQ(result.hidden_rows, archived_threads);
        return result;
    };

    auto zguid = env.shadow(account)->account_zguid;
    std::vector<double> hidden;
    peer.set_quota_enabled(false);
    bench::serve_unpaced(zguid);
    for (int round = 0; round + 1 < rounds; ++round) hidden.push_back(archive_round(round).hidden_after);
    bench::serve_paced(zguid);
    peer.set_quota_enabled(true);
    peer.reset_quota();
    peer.clear_requests();
    auto last = archive_round(rounds - 1);
    hidden.push_back(last.hidden_after);

    auto [records, not_done] = env.write([&](os::Transaction& t) {
        int all = 0, failed = 0;
        for (auto& a : t.fetch_existing<CVTAccount>(account)->actions()) {
            if (a->action_type() != "action_archive") continue;
            ++all;
            failed += a->action_run_state() != static_cast<std::int16_t>(cvt_action_run_state::done);
        }
        return std::pair{all, failed};
    });
    auto f = figures();
    double median_hidden = bench::median(hidden);
    double update = bench::median(updates);
    double ratio = median_hidden / update;
    std::printf("rows hidden after each round's command:");
    for (double h : hidden) std::printf(" %.1f", h * 1e3);
    std::printf(" ms\n");
    std::printf("archive 1,000 threads: rows hidden after %.1f ms (median of %d rounds; goal < 50 ms, one transaction) | "
                "one plain UPDATE of as many rows %.2f ms | ratio %.1fx (goal <= 3.0x) %s\n",
                median_hidden * 1e3, rounds, update * 1e3, ratio, ratio <= 3.0 ? "ok" : "OVER");
    std::printf("last round's whole run: %d archive records, %d not done; requests %d (Gmail calls %d)  units %d  "
                "wall %.1f s (quota floor %.1f s)  429 answered %d, reached caller %s\n",
                records, not_done, f.requests, f.calls, f.units, last.wall,
                f.units / static_cast<double>(gmail_quota::units_per_second), f.rate_limited,
                not_done || last.error ? "yes" : "no");
    EXPECT_EQ(records, rounds * archived_threads / 10);
    EXPECT_EQ(not_done, 0);
    CVTAccountManager::shared()->my_selected_folder = nullptr;
}

}  // namespace
