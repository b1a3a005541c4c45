#pragma once
// The IDLE tests' world: the Gmail-compatible test server with the sample mailbox, dovecot in front of it
// checking XOAUTH2 tokens at the server's introspection, and the client's IMAP settings pointed at dovecot.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../Sync/SyncTestEnvironment.h"
#include "Content/Idle/CVTIdleImapOperation.h"
#include "Content/Idle/ImapSettings.h"
#include "DovecotPeer.h"

namespace vantor::test {

inline const std::string idle_mail = "demo@vantor.test";

// Records what the IDLE operations tell their listener.
struct IdleListener : CVTIdleImapEventProtocol {
    std::atomic<int> established{0};
    void idle_established(const std::string&) override { ++established; }
};

struct IdleTestEnvironment : SyncTestEnvironment {
    std::unique_ptr<DovecotPeer> imap;

    IdleTestEnvironment() {
        imap = std::make_unique<DovecotPeer>(sync_peer().base_url() + "/oauth2/introspect");
        trust(imap->ca_file());
    }
    ~IdleTestEnvironment() { ImapSettings::reset_current(); }

    void trust(const std::filesystem::path& ca_file, const std::string& host = "localhost") {
        ImapSettings settings;
        settings.host = host;
        settings.port = imap->port();
        settings.ca_file = ca_file;
        ImapSettings::set_current(settings);
    }

    // A signed-in account whose push set-up is done (what makes it eligible for IDLE).
    os::ObjectID idle_account(const std::string& mail = idle_mail) {
        auto id = signed_in(mail);
        write([&](os::Transaction& t) { t.fetch_existing<CVTAccount>(id)->set_pushState(3); });
        return id;
    }

    std::size_t introspections() {
        std::size_t n = 0;
        for (const auto& r : sync_peer().requests()) n += r.path == "/oauth2/introspect";
        return n;
    }

    static std::string message(const std::string& subject) {
        return "From: sender@vantor.test\r\nTo: " + idle_mail + "\r\nSubject: " + subject +
               "\r\nMessage-ID: <" + subject + "@vantor.test>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\nbody\r\n";
    }
};

}  // namespace vantor::test
