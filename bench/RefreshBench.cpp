// The refresh road against the Gmail test server, in two parts.
//  - Refreshes of a generated mailbox of 10,000 messages, with quota pacing off (a pacer without limit and the
//    server's quota meter off), so the wall time is our code's: the first inbox sync, the refresh that reads
//    200 threads, an idle refresh, a refresh after 10 changed threads, and a search that finds threads.
//  - The sync of every message of the inbox of a generated mailbox of its own (the first sync, then "load
//    more" until the store holds the whole inbox), paced to the account's quota as the client runs it with
//    the server's quota meter on, against the quota's floor: the least time its units take at Gmail's 250 a
//    second. Its highest one-second sum of units says whether it kept to the quota; 429 answers that reached
//    the refresh's caller would fail it.
// Units are counted from the requests the server answered, at Gmail's published costs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "../tests/Sync/SyncTestEnvironment.h"
#include "BenchSupport.h"
#include "Platform/Google/GmailQuota.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "TempHome.h"
#include "UnpacedService.h"

using namespace vantor;

namespace {

const std::string bench_mail = "bench@vantor.test";
const std::string whole_mail = "whole@vantor.test";

int units_of(const testpeer::LoggedRequest& r) {
    if (r.status == 429) return 0;  // refused requests are retried and counted once answered
    return gmail_quota::units(GoogleRequest(r.method, r.path));
}

struct Figures {
    int units = 0, requests = 0, rate_limited = 0;
    int peak_units_per_second = 0;  // the highest sum of answered units within any one second
};

Figures figures() {
    Figures f;
    auto log = test::sync_peer().requests();
    std::sort(log.begin(), log.end(), [](const auto& a, const auto& b) { return a.received < b.received; });
    std::size_t first = 0;
    int window = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto& r = log[i];
        f.units += units_of(r);
        f.requests += r.path.rfind("/gmail/v1/users/me/", 0) == 0;
        f.rate_limited += r.status == 429;
        window += units_of(r);
        while (r.received - log[first].received >= std::chrono::seconds(1)) window -= units_of(log[first++]);
        f.peak_units_per_second = std::max(f.peak_units_per_second, window);
    }
    return f;
}

class RefreshBench : public ::testing::Test {
protected:
    test::SyncTestEnvironment env;
};

// A generated mailbox of `messages` loaded for `mail`.
void load_generated(const std::string& mail, std::size_t messages) {
    test::TempDir mailbox;
    testpeer::GmailTestServer::generate_mailbox(mailbox.path(), messages);
    auto manifest_path = mailbox.path() / "bench" / "manifest.json";
    auto manifest = nlohmann::json::parse(std::ifstream(manifest_path));
    manifest["email"] = mail;
    std::ofstream(manifest_path) << manifest.dump();
    test::sync_peer().load_mailbox(mailbox.path());
}

void print_unpaced(const char* name, const Figures& f, double seconds) {
    std::printf("%-28s units %6d  requests %5d  wall %7.3f s\n", name, f.units, f.requests, seconds);
    std::fflush(stdout);
}

TEST_F(RefreshBench, RefreshesOfAGeneratedMailbox) {
    load_generated(bench_mail, 10000);
    load_generated(whole_mail, 1000);
    auto account = env.signed_in(bench_mail);
    auto whole = env.signed_in(whole_mail, account_state::enabled, 1);
    bench::serve_unpaced(env.shadow(account)->account_zguid);
    test::sync_peer().set_quota_enabled(false);
    auto labels = make_op<CVTListMultipleFoldersOperation>();
    env.run({labels});
    ASSERT_FALSE(labels->error()) << labels->error()->text();

    // One refresh: its wall time, and its error's text (empty when none).
    auto refresh = [&](CVTMultipleRefreshInfo request) {
        auto op = make_op<CVTMultiRefreshFolderOperation>();
        op->multiple_refresh_info = std::move(request);
        auto start = std::chrono::steady_clock::now();
        env.run({op}, std::chrono::seconds(600));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(op->error()) << op->error()->text();
        return std::pair{seconds, op->error() ? op->error()->text() : std::string()};
    };
    auto run = [&](const char* name, CVTMultipleRefreshInfo request) {
        test::sync_peer().clear_requests();
        double seconds = refresh(std::move(request)).first;
        print_unpaced(name, figures(), seconds);
    };
    auto inbox_of = [&](const os::ObjectID& owner, bool load_more = false) {
        return CVTMultipleRefreshInfo::one_folder(env.folder_shadow(owner, "INBOX"), nullptr, load_more);
    };
    auto inbox = [&] { return inbox_of(account); };
    run("first inbox sync", inbox());
    run("second refresh (to 200)", inbox());  // the first synchronisation reads one page only
    run("idle refresh", inbox());
    auto ids = test::sync_peer().message_ids(bench_mail);
    int changed = 0;
    for (auto it = ids.rbegin(); it != ids.rend() && changed < 10; ++it) {
        auto labels_now = test::sync_peer().message_labels(bench_mail, *it);
        if (std::find(labels_now.begin(), labels_now.end(), "INBOX") == labels_now.end()) continue;
        test::sync_peer().modify_labels(bench_mail, *it, {"STARRED"}, {});
        ++changed;
    }
    run("refresh after 10 changes", inbox());
    // A word of the generated subjects and bodies: the search lists and stores a full page of threads.
    auto search = std::make_shared<CVTSearchInfo>();
    search->search_string = "budget";
    search->search_index = 1;
    search->list_thread = true;
    search->max_result = 50;
    search->folder = env.folder_shadow(account, "INBOX");
    run("search \"budget\"", CVTMultipleRefreshInfo::one_folder(nullptr, search, false));
    auto found = test::sync_peer().requests();
    EXPECT_TRUE(std::ranges::any_of(found, [](const auto& r) { return r.path.ends_with("/threads") && r.param("q"); }));
    EXPECT_TRUE(std::ranges::any_of(found, [](const auto& r) { return r.path.find("/threads/") != std::string::npos; }))
        << "the search found no thread";

    // The whole inbox of a mailbox of its own, as far back as "load more" goes, paced to the quota.
    auto stored_in_inbox = [&] {
        return env.write([&](os::Transaction& t) {
            for (auto& f : t.fetch_existing<CVTAccount>(whole)->folders()) {
                if (f->gmailLabelId() == "INBOX") return f->messages_count();
            }
            return std::size_t{0};
        });
    };
    auto in_inbox = static_cast<std::size_t>(env.peer_counters(whole_mail, "INBOX")[0]);
    test::sync_peer().set_quota_enabled(true);
    test::sync_peer().reset_quota();
    test::sync_peer().clear_requests();
    auto [seconds, failure] = refresh(inbox_of(whole));
    int refreshes = 1;
    for (std::size_t before = 0, now = stored_in_inbox(); failure.empty() && now < in_inbox && now > before;
         ++refreshes, now = stored_in_inbox()) {
        before = now;
        auto [more_seconds, more_failure] = refresh(inbox_of(whole, true));
        seconds += more_seconds;
        failure = more_failure;
    }
    auto f = figures();
    std::printf("whole inbox: %zu of the inbox's %zu messages stored in %d refreshes; units %d  requests %d  "
                "peak units in 1 s %d  429 answered %d, reached caller %s\n",
                stored_in_inbox(), in_inbox, refreshes, f.units, f.requests, f.peak_units_per_second, f.rate_limited,
                failure.empty() ? "no" : failure.c_str());
    bench::print("whole inbox paced; baseline: quota's floor", static_cast<double>(in_inbox),
                 {seconds, f.units / static_cast<double>(gmail_quota::units_per_second)}, 1.2);
    EXPECT_EQ(stored_in_inbox(), in_inbox);
    EXPECT_LE(f.peak_units_per_second, gmail_quota::units_per_second);
}

}  // namespace
