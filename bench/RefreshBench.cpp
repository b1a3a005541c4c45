// The refresh road against the Gmail test server with its quota meter on, on a generated mailbox of 10,000
// messages: quota units and wall time of the first inbox sync, an idle refresh, a refresh after 10 changed
// threads, and a search. Units are counted from the requests the server answered, at Gmail's published
// costs, with the highest one-second moving sum; 429 answers that reached the refresh's caller would fail
// the refresh.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "../tests/Sync/SyncTestEnvironment.h"
#include "Platform/Google/GmailQuota.h"
#include "Sync/Labels/CVTListMultipleFoldersOperation.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"
#include "TempHome.h"

using namespace vantor;

namespace {

const std::string bench_mail = "bench@vantor.test";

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

TEST_F(RefreshBench, RefreshesOfAGeneratedMailbox) {
    test::TempDir mailbox;
    testpeer::GmailTestServer::generate_mailbox(mailbox.path(), 10000);
    test::sync_peer().load_mailbox(mailbox.path());
    auto account = env.signed_in(bench_mail);
    auto labels = make_op<CVTListMultipleFoldersOperation>();
    env.run({labels});
    ASSERT_FALSE(labels->error()) << labels->error()->text();
    test::sync_peer().set_quota_enabled(true);
    test::sync_peer().reset_quota();

    auto run = [&](const char* name, CVTMultipleRefreshInfo request) {
        test::sync_peer().clear_requests();
        auto op = make_op<CVTMultiRefreshFolderOperation>();
        op->multiple_refresh_info = std::move(request);
        auto start = std::chrono::steady_clock::now();
        env.run({op}, std::chrono::seconds(600));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto f = figures();
        std::printf("%-28s units %6d  requests %5d  wall %7.3f s  mean units/s %7.1f  peak units in 1 s %4d  "
                    "429 answered %d, reached caller %s\n",
                    name, f.units, f.requests, seconds, f.units / std::max(seconds, 1e-3), f.peak_units_per_second,
                    f.rate_limited,
                    op->error() ? op->error()->text().c_str() : "no");
        EXPECT_FALSE(op->error());
    };
    auto inbox = [&] { return CVTMultipleRefreshInfo::one_folder(env.folder_shadow(account, "INBOX"), nullptr, false); };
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
    auto search = std::make_shared<CVTSearchInfo>();
    search->search_string = "report";
    search->search_index = 1;
    search->list_thread = true;
    search->max_result = 50;
    search->folder = env.folder_shadow(account, "INBOX");
    run("search", CVTMultipleRefreshInfo::one_folder(nullptr, search, false));
}

}  // namespace
