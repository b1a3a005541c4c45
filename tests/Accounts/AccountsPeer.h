#pragma once
// One Gmail test server per test binary (stopping one waits for the session's kept-alive connections), and
// the settings that point the client at it and keep the IP look-ups on loopback.
#include "Accounts/LocalInfo/LocalInfoSettings.h"
#include "GmailTestServer.h"
#include "LoopbackHttpServer.h"
#include "Platform/Google/GoogleSettings.h"

namespace vantor::test {

inline testpeer::GmailTestServer& accounts_peer() {
    static testpeer::GmailTestServer server = [] {
        testpeer::ServerOptions options;
        options.quota_enabled = false;
        return testpeer::GmailTestServer(options);
    }();
    static bool started = server.start();
    EXPECT_TRUE(started);
    return server;
}

// Points every Google endpoint and the IP look-ups at the peer.
inline void use_accounts_peer() {
    auto& server = accounts_peer();
    auto base = server.base_url();
    auto settings = GoogleSettings::defaults();
    settings.gmail_base_url = base;
    settings.authorization_url = base + "/o/oauth2/v2/auth";
    settings.token_url = base + "/token";
    settings.revocation_url = base + "/revoke";
    settings.userinfo_url = base + "/oauth2/v1/userinfo";
    settings.calendar_base_url = base + "/calendar/v3";
    settings.client_id = "test-client";
    GoogleSettings::set_current(settings);

    LocalInfoSettings local;
    local.dyn_ip_url = base + "/local-info/check_ip.cgi";
    local.my_ip_url = base + "/local-info/myip";
    local.geolocation_url = base + "/local-info/geo";
    LocalInfoSettings::set_current(local);
}

inline void forget_accounts_peer() {
    GoogleSettings::reset_current();
    LocalInfoSettings::reset_current();
}

}  // namespace vantor::test
