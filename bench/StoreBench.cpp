// The store's hot paths against plain SQLite: a refresh storing many messages with their threads, sort rows
// and joins in one transaction (the baseline writes the very rows the store wrote, with prepared statements),
// and the message list monitor over many threads delivering one new message.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchStore.h"
#include "BenchSupport.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Queries/CVTThreadSortQueryUtility.h"

namespace {

using namespace vantor;
namespace fs = std::filesystem;

// An empty store at dir/empty.sqlite, and a copy of it at file (replacing what was there).
void fresh_copy(const fs::path& dir, const fs::path& file) {
    auto empty = dir / "empty.sqlite";
    if (!fs::exists(empty)) bench::BenchStore template_store(empty);
    for (auto suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    fs::copy_file(empty, file);
}

// The rows the store writes for count messages, captured once for the baseline.
bench::TableRows rows_written(const fs::path& dir, int count) {
    auto file = dir / "subject.sqlite";
    fresh_copy(dir, file);
    auto before = bench::read_rows(file);
    {
        bench::BenchStore store(file);
        store.add_messages(count, 0);
    }
    return bench::new_rows(before, bench::read_rows(file));
}

void bench_writes(const fs::path& dir, int count) {
    auto subject_file = dir / "subject.sqlite";
    auto plain_file = dir / "plain.sqlite";

    auto rows = rows_written(dir, count);
    std::size_t row_count = 0;
    for (auto& [table, list] : rows) row_count += list.size();

    // Each round runs the store and the baseline back to back, in turns which goes first: the pair shares the
    // machine's load of the moment, so the goal is judged on the median of the rounds' own ratios.
    std::vector<double> subject, baseline, ratios;
    for (int round = 0; round < 7; ++round) {
        auto run_subject = [&] {
            fresh_copy(dir, subject_file);
            bench::BenchStore store(subject_file);
            subject.push_back(bench::seconds_of([&] { store.add_messages(count, 0); }));
        };
        auto run_baseline = [&] {
            fresh_copy(dir, plain_file);
            baseline.push_back(bench::seconds_of([&] { bench::plain_insert(plain_file, rows); }));
        };
        if (round % 2) {
            run_baseline();
            run_subject();
        } else {
            run_subject();
            run_baseline();
        }
        ratios.push_back(subject.back() / baseline.back());
    }
    bench::Comparison c{bench::median(subject), bench::median(baseline)};
    double ratio = bench::median(ratios);
    auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-40s %10.2f ms %12.0f/s | baseline %9.2f ms %12.0f/s | ratio %6.2fx (rounds %.2f-%.2f; goal <= 1.5x) %s\n",
                ("store " + std::to_string(count) + " messages (" + std::to_string(row_count / count) + " rows each)").c_str(),
                c.subject * 1e3, count / c.subject, c.baseline * 1e3, count / c.baseline, ratio, *low, *high,
                ratio <= 1.5 ? "ok" : "OVER");
    std::fflush(stdout);
}

// Plain SQLite reading the new row and the screenful of rows by identity with prepared statements: the
// least a list needs to show one change.
double plain_screenful(const fs::path& file, const std::vector<std::int64_t>& rows) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* one = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"CVTThreadSort\" WHERE \"Z_ID\" = ?", -1, &one, nullptr);
    std::vector<double> samples;
    for (int i = 0; i < 20; ++i) {
        samples.push_back(bench::seconds_of([&] {
            for (auto row : rows) {
                sqlite3_bind_int64(one, 1, row);
                sqlite3_step(one);
                sqlite3_reset(one);
            }
        }));
    }
    sqlite3_finalize(one);
    sqlite3_close(db);
    return bench::median(samples);
}

void bench_monitor(const fs::path& dir, int threads) {
    auto file = dir / "monitor.sqlite";
    for (auto suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    bench::BenchStore store(file);
    for (int at = 0; at < threads; at += 10000) store.add_messages(std::min(10000, threads - at), at);
    auto& main = store.store->main_context();
    auto request = CVTThreadSortQueryUtility::thread_sorts_clauses(main.fetch_existing<CVTAccount>(store.account),
                                                                   main.fetch_existing<CVTFolder>(store.inbox), std::nullopt);
    auto monitor = store.store->monitor_list<CVTThreadSort>(request);
    std::vector<double> samples, delivery;
    int offset = threads;
    for (int round = 0; round < 15; ++round) {
        store.add_messages(1, offset++);
        // The commit is handed to the main thread before the transaction returns: what follows is the
        // monitor's own work on the main thread, then a screenful read.
        samples.push_back(bench::seconds_of([&] {
            delivery.push_back(bench::seconds_of([&] {
                main_queue::spin_until([&] { return monitor->count() == static_cast<std::size_t>(offset); },
                                       std::chrono::seconds(30));
            }));
            for (std::size_t i = 0; i < 40; ++i) monitor->object_at(i)->message()->subject();
        }));
        if (monitor->count() != static_cast<std::size_t>(offset)) std::fprintf(stderr, "monitor missed a batch\n");
    }
    std::vector<std::int64_t> screen;
    for (std::size_t i = 0; i <= 40; ++i) screen.push_back(monitor->id_at(i).row);
    double plain = plain_screenful(file, screen);
    bench::Comparison c{bench::median(samples), plain};
    double delivered = bench::median(delivery);
    std::printf("list monitor over %d threads: one new message delivered in %.3f ms (goal < 1 ms) %s, with a screenful "
                "read %.3f ms | plain SQLite reading those rows %.3f ms | ratio %.1fx\n",
                threads, delivered * 1e3, delivered < 1e-3 ? "ok" : "OVER", c.subject * 1e3, c.baseline * 1e3, c.ratio());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    main_queue::adopt_current_thread();
    auto dir = bench::scratch_folder();
    std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "writes") {
        bench_writes(dir, 1000);
        bench_writes(dir, 10000);
    }
    if (only == "plain" && argc > 2) {
        // The baseline alone, for profilers: bench_store plain <messages>
        auto rows = rows_written(dir, std::atoi(argv[2]));
        fresh_copy(dir, dir / "plain.sqlite");
        bench::plain_insert(dir / "plain.sqlite", rows);
    }
    if (only == "once" && argc > 2) {
        // Batches into fresh stores, for profilers: bench_store once <messages> [rounds]
        int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
        for (int round = 0; round < rounds; ++round) {
            auto file = dir / "once.sqlite";
            for (auto suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
            bench::BenchStore store(file);
            store.add_messages(std::atoi(argv[2]), 0);
        }
    }
    if (only.empty() || only == "monitor") {
        for (int n : {1000, 10000, 100000}) bench_monitor(dir, n);
    }
    fs::remove_all(dir);
    return 0;
}
