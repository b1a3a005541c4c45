#pragma once
// The Gmail test server with one account and a few messages, and the settings that point the client at it.
#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "GmailTestServer.h"
#include "Platform/Google/AuthState.h"
#include "Platform/Google/GoogleSettings.h"

namespace vantor::test {

class GooglePeer {
public:
    static constexpr const char* account = "alice@vantor.test";

    static constexpr const char* client_id = "test-client.apps";
    static constexpr const char* client_secret = "test-secret";

    explicit GooglePeer(int messages = 5) : server(options()) {
        server.add_account(account, "Alice Example");
        for (int i = 1; i <= messages; ++i) {
            std::string n = std::to_string(i);
            testpeer::NewMessage message;
            message.rfc822 = "From: Bob <bob@vantor.test>\r\nTo: alice@vantor.test\r\nSubject: Note " + n +
                                             "\r\nMessage-ID: <note-" + n + "@vantor.test>\r\n"
                                             "Date: Mon, 1 Jan 2024 10:0" + std::to_string(i % 10) + ":00 +0000\r\n\r\nBody " + n + "\r\n";
            server.add_message(account, message);
        }
        // Quota is tried on its own; elsewhere it would make timings depend on the machine.
        server.set_quota_enabled(false);
        server.start();
    }

    // Back to a quiet server between tests: no faults, no quota, an empty log.
    void reset() {
        server.clear_faults();
        server.set_quota_enabled(false);
        server.set_quota_limit(250);
        server.clear_requests();
    }

    GoogleSettings settings() const {
        GoogleSettings settings;
        std::string base = server.base_url();
        settings.gmail_base_url = base;
        settings.authorization_url = base + "/o/oauth2/v2/auth";
        settings.token_url = base + "/token";
        settings.revocation_url = base + "/revoke";
        settings.userinfo_url = base + "/oauth2/v1/userinfo";
        settings.calendar_base_url = base + "/calendar/v3";
        settings.client_id = client_id;
        settings.client_secret = client_secret;
        return settings;
    }

    // Tokens issued for the account, as a sign-in would have stored them.
    AuthState signed_in_state() {
        auto tokens = server.issue_tokens(account);
        AuthState state;
        state.access_token = tokens.access_token;
        state.refresh_token = tokens.refresh_token;
        state.expires_at = AuthState::Clock::now() + std::chrono::hours(1);
        return state;
    }

    // Requests the server saw whose path starts with the prefix.
    int count(const std::string& method, const std::string& path_prefix, bool in_batch = false) const {
        int n = 0;
        for (const auto& request : server.requests()) {
            if (request.method == method && request.path.starts_with(path_prefix) && request.in_batch == in_batch) ++n;
        }
        return n;
    }

    testpeer::GmailTestServer server;

private:
    static testpeer::ServerOptions options() {
        testpeer::ServerOptions options;
        options.client_id = client_id;
        options.client_secret = client_secret;
        return options;
    }
};

// Receives one value from a handler and hands it to the test.
template <class T>
class Capture {
public:
    std::function<void(T)> handler() {
        return [this](T value) { promise_.set_value(std::move(value)); };
    }
    T get(std::chrono::seconds timeout = std::chrono::seconds(30)) {
        if (future_.wait_for(timeout) != std::future_status::ready) throw std::runtime_error("no answer in time");
        return future_.get();
    }

private:
    std::promise<T> promise_;
    std::future<T> future_ = promise_.get_future();
};

}  // namespace vantor::test
