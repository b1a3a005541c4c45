// The action pipeline in a process of its own, for the crash test: it gives one command (or, with --retry,
// resets what an earlier run left and lets the retry round run until every action has settled) on the store
// file and against the Gmail test server it is given. At --stop-at it writes a byte to --signal-fd and waits
// there to be killed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Actions/Manager/CVTActionManager.h"
#include "Actions/Run/CVTActionRunHooks.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Services.h"
#include "Platform/Foundation/TokenStore.h"
#include "Platform/Google/AuthState.h"
#include "Platform/Google/GoogleSettings.h"
#include "Platform/Google/TokenSetAuthorization.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Platform/System/ReachabilityWatcher.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/VantorModel.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

// The test server on loopback is always there.
class Loopback : public ReachabilityWatcher {
public:
    bool is_reachable() const override { return true; }
    void start(Handler) override {}
    void stop() override {}
};

[[noreturn]] void stop_here(int fd) {
    char byte = 1;
    if (write(fd, &byte, 1) != 1) std::_Exit(3);
    for (;;) pause();
}

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "action_crash_child: " << why << '\n';
    std::_Exit(2);
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Every action has settled: done, or failed and given up.
bool settled(os::ObjectStore& store) {
    return store.perform_and_wait([](os::Transaction& t) {
        for (auto& action : t.fetch_all<CVTAction>(os::fetch_of<CVTAction>())) {
            auto state = action->action_run_state();
            if (state == static_cast<std::int16_t>(cvt_action_run_state::done)) continue;
            if (state == static_cast<std::int16_t>(cvt_action_run_state::failed) && action->action_no_run() == 1) continue;
            return false;
        }
        return true;
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    for (const char* required : {"--store", "--server", "--mail", "--access", "--refresh", "--signal-fd"}) {
        if (!options.contains(required)) fail(std::string("missing ") + required);
    }
    int signal_fd = std::atoi(options["--signal-fd"].c_str());
    std::string stop_at = options["--stop-at"];

    main_queue::adopt_current_thread();
    ScopedServices services;
    auto tokens = std::make_shared<MemoryTokenStore>();
    services->hooks<TokenStoreHooks>().object = tokens;
    CVTConfig::shared().create_folder_tree(app_support_folder_name);
    auto base = options["--server"];
    auto settings = GoogleSettings::defaults();
    settings.gmail_base_url = base;
    settings.token_url = base + "/token";
    settings.revocation_url = base + "/revoke";
    settings.userinfo_url = base + "/oauth2/v1/userinfo";
    settings.client_id = "test-client";
    GoogleSettings::set_current(settings);

    auto store = os::ObjectStore::open({options["--store"], vantor_model(), vantor_migrations()});
    os::ObjectStore::set_default_store(store);

    auto mail = options["--mail"];
    auto [zguid, inbox] = store->perform_and_wait([&](os::Transaction& t) {
        for (auto& account : t.fetch_all<CVTAccount>(os::fetch_of<CVTAccount>())) {
            if (account->mail() != mail) continue;
            for (auto& folder : account->folders()) {
                if (folder->gmailLabelId() == "INBOX") return std::pair{*account->zguid(), folder->object_id()};
            }
        }
        fail("no account " + mail + " with an inbox");
    });
    AuthState auth;
    auth.access_token = options["--access"];
    auth.refresh_token = options["--refresh"];
    auth.expires_at = AuthState::Clock::now() + std::chrono::hours(1);
    if (!tokens->set(zguid, token_set_of(auth.serialize()))) fail("cannot keep the tokens");
    CVTAccountManager::shared()->my_selected_folder = store->main_context().fetch_existing<CVTFolder>(inbox);

    CVTReachability network(std::make_unique<Loopback>());
    auto manager = std::make_shared<CVTActionManager>(network);
    if (stop_at.starts_with("stored:")) {
        auto kind = stop_at.substr(7);
        CVTActionRunHooks::shared().outcome_stored = [signal_fd, kind](const CVTActionShadow& shadow) {
            if (shadow.act_type == kind) stop_here(signal_fd);
        };
    }

    int status = 0;
    if (options.contains("--retry")) {
        manager->reset_pending_actions_then_start_retries(1s);
        if (!main_queue::spin_until([&] { return settled(*store); }, 50s)) {
            std::cerr << "action_crash_child: actions still pending\n";
            status = 1;
        }
    } else {
        auto kind = action_type_from_raw(options["--command"]);
        if (!kind) fail("unknown command " + options["--command"]);
        std::vector<std::shared_ptr<CVTThread>> threads;
        for (const auto& id : split(options["--threads"])) {
            auto found = store->main_context().fetch_all<CVTThread>(
                os::fetch_of<CVTThread>().where(CVTThread::k_gmailThreadId.in(std::vector<std::string>{id})));
            if (found.empty()) fail("no thread " + id);
            threads.push_back(found.front());
        }
        std::atomic<bool> done{false};
        auto info = std::make_shared<CVTRunActionInfo>(CVTAccountManager::shared()->my_selected_folder);
        info->action_type = *kind;
        info->threads = threads;
        if (stop_at == "records") info->local_block = [signal_fd] { stop_here(signal_fd); };
        info->block = [&](std::optional<CVTError> error) {
            if (error) std::cerr << "action_crash_child: " << error->text() << '\n';
            done = true;
        };
        manager->run_action_info(info);
        if (!main_queue::spin_until([&] { return done.load(); }, 50s)) status = 1;
    }
    manager->pause_retry_timer();
    manager->action_remote_queue.wait_until_all_finished();
    manager->action_local_queue.wait_until_all_finished();
    store->close();
    std::_Exit(status);
}
