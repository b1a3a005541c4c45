// Resident memory of a large mailbox: storing 100,000 messages in 10,000 threads, then a fresh process that
// opens that store and shows the first page of the inbox, against a fresh process doing the same on an empty
// store and plain SQLite reading the same page.
#include <sqlite3.h>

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

constexpr std::size_t page = 50;

// A fresh process: the store opened, the inbox list monitored and its first page read as the list shows it.
int show_first_page(const fs::path& file) {
    main_queue::adopt_current_thread();
    bench::BenchStore store(file);
    auto& main = store.store->main_context();
    auto request = CVTThreadSortQueryUtility::thread_sorts_clauses(main.fetch_existing<CVTAccount>(store.account),
                                                                   main.fetch_existing<CVTFolder>(store.inbox), std::nullopt);
    auto monitor = store.store->monitor_list<CVTThreadSort>(request);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < std::min(page, monitor->count()); ++i) {
        auto row = monitor->object_at(i);
        if (row && row->message() && row->message()->subject()) ++shown;
    }
    std::printf("%.1f %zu %zu\n", bench::resident_mib(), monitor->count(), shown);
    return 0;
}

// The same page with plain SQLite: the newest sort rows of the folder and their messages' subjects.
int plain_first_page(const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT m.\"subject\" FROM \"CVTThreadSort\" t JOIN \"CVTMessage\" m ON m.\"Z_ID\" = t.\"message\" "
                       "JOIN \"CVTFolder\" f ON f.\"Z_ID\" = t.\"folder\" WHERE f.\"folderType\" = 1 ORDER BY t.\"date\" DESC LIMIT 50",
                       -1, &s, nullptr);
    std::size_t shown = 0;
    while (sqlite3_step(s) == SQLITE_ROW) ++shown;
    sqlite3_finalize(s);
    std::printf("%.1f 0 %zu\n", bench::resident_mib(), shown);
    sqlite3_close(db);
    return 0;
}

double fresh_process_mib(const std::string& self, const std::string& mode, const fs::path& file) {
    std::string command = "'" + self + "' " + mode + " '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double mib = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%lf", &mib) != 1) mib = 0;
        pclose(pipe);
    }
    return mib;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "open") return show_first_page(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "plain") return plain_first_page(argv[2]);

    main_queue::adopt_current_thread();
    auto dir = bench::scratch_folder();
    auto empty = dir / "empty.sqlite";
    auto full = dir / "full.sqlite";
    { bench::BenchStore store(empty); }
    double before = bench::resident_mib();
    double seconds = 0;
    {
        bench::BenchStore store(full);
        seconds = bench::seconds_of([&] {
            for (int at = 0; at < 100000; at += 10000) store.add_messages(10000, at, 10);
        });
        std::printf("stored 100,000 messages in 10,000 threads in %.1f s (%.0f/s); resident after: %.1f MiB (%.1f before)\n",
                    seconds, 100000 / seconds, bench::resident_mib(), before);
    }
    std::printf("resident after closing the store: %.1f MiB\n", bench::resident_mib());
    double empty_mib = fresh_process_mib(argv[0], "open", empty);
    double full_mib = fresh_process_mib(argv[0], "open", full);
    double plain_mib = fresh_process_mib(argv[0], "plain", full);
    double plain_empty = fresh_process_mib(argv[0], "plain", empty);
    std::printf("fresh process showing the first inbox page: %.1f MiB, empty store %.1f MiB: %.1f MiB beyond (goal < 60) %s\n",
                full_mib, empty_mib, full_mib - empty_mib, full_mib - empty_mib < 60 ? "ok" : "OVER");
    std::printf("plain SQLite reading that page: %.1f MiB, empty %.1f MiB: %.1f MiB beyond | ratio of the growth %.1fx\n",
                plain_mib, plain_empty, plain_mib - plain_empty,
                (full_mib - empty_mib) / std::max(0.1, plain_mib - plain_empty));
    fs::remove_all(dir);
    return 0;
}
