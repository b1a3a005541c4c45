#pragma once
// What a crash test's helper process shares: its options, its services signed in to the Gmail test server
// through the tokens it is given, its store file, the loopback network, its stop point and its checks.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Core/Config/CVTConfig.h"
#include "Core/Lifecycle/CVTReachability.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Foundation/Services.h"
#include "Platform/Foundation/SharedObjects.h"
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
#include "Store/Model/VantorModel.h"

namespace vantor::test {

// The test server on loopback is always there.
class LoopbackWatcher : public ReachabilityWatcher {
public:
    bool is_reachable() const override { return true; }
    void start(Handler) override {}
    void stop() override {}
};

// Warnings and errors go to stderr, which the test shows when it fails.
class StderrLog : public LogOutput {
public:
    explicit StderrLog(std::string program) : program_(std::move(program)) {}
    bool passes(int level) const override { return level <= log_level::warning; }
    void write(int, std::string message, bool) override { std::cerr << program_ << ": " << message << '\n'; }

private:
    std::string program_;
};

// Tells the test the stop point is reached and waits there to be killed.
[[noreturn]] inline void stop_here(int fd) {
    char byte = 1;
    if (write(fd, &byte, 1) != 1) std::_Exit(3);
    for (;;) pause();
}

[[noreturn]] inline void child_fails(const std::string& program, const std::string& why) {
    std::cerr << program << ": " << why << '\n';
    std::_Exit(2);
}

// Every action has settled: done, or failed and given up.
inline bool actions_settled(os::ObjectStore& store) {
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

// Reads "--name value" pairs; --store, --server, --mail, --access, --refresh and --signal-fd are required.
// Sets up the services with the loopback network, opens the store and selects the account's inbox.
class CrashChildSession {
public:
    CrashChildSession(const char* program, int argc, char** argv) : program_(program) {
        for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
        for (const char* required : {"--store", "--server", "--mail", "--access", "--refresh", "--signal-fd"}) {
            if (!options.contains(required)) fail(std::string("missing ") + required);
        }
        signal_fd = std::atoi(options["--signal-fd"].c_str());
        stop_at = options["--stop-at"];

        main_queue::adopt_current_thread();
        set_log_output(&log_);
        auto tokens = std::make_shared<MemoryTokenStore>();
        services->hooks<TokenStoreHooks>().object = tokens;
        network = services->hooks<SharedObjects>().object<CVTReachability>(
            [] { return std::make_shared<CVTReachability>(std::make_unique<LoopbackWatcher>()); });
        CVTConfig::shared().create_folder_tree(app_support_folder_name);
        auto base = options["--server"];
        auto settings = GoogleSettings::defaults();
        settings.gmail_base_url = base;
        settings.token_url = base + "/token";
        settings.revocation_url = base + "/revoke";
        settings.userinfo_url = base + "/oauth2/v1/userinfo";
        settings.client_id = "test-client";
        GoogleSettings::set_current(settings);

        store = os::ObjectStore::open({options["--store"], vantor_model(), vantor_migrations()});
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
    }

    [[noreturn]] void fail(const std::string& why) const { child_fails(program_, why); }
    [[noreturn]] void stop() const { stop_here(signal_fd); }

    std::map<std::string, std::string> options;
    int signal_fd = -1;
    std::string stop_at;
    ScopedServices services;
    std::shared_ptr<CVTReachability> network;
    std::shared_ptr<os::ObjectStore> store;

private:
    std::string program_;
    StderrLog log_{program_};
};

}  // namespace vantor::test
