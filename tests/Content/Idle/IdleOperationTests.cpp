// IDLE against a real IMAP server: dovecot with TLS from a test CA and XOAUTH2 tokens checked at the
// Gmail-compatible test server, which the refresh that follows a change then reads.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>

#include "Content/Idle/CVTIdleManager.h"
#include "Content/Idle/PeerCertificate.h"
#include "Sync/Cycle/CVTAppCycleManager.h"
#include "IdleTestSupport.h"

namespace vantor {
namespace {

using namespace std::chrono_literals;
using test::idle_mail;

class IdleAgainstDovecot : public ::testing::Test {
protected:
    test::IdleTestEnvironment env;
    os::ObjectID demo = env.idle_account();
    std::shared_ptr<test::IdleListener> listener = std::make_shared<test::IdleListener>();
    OperationQueue queue{"idle test"};

    std::shared_ptr<CVTIdleImapOperation> start_operation() {
        auto op = std::make_shared<CVTIdleImapOperation>();
        op->account_shadow = env.shadow(demo);
        op->idle_event_delegate = listener;
        queue.add_operation(op);
        return op;
    }
    void TearDown() override {
        queue.cancel_all_operations();
        queue.wait_until_all_finished();
    }
};

TEST_F(IdleAgainstDovecot, ANewMessageAsksForTheInboxRefreshWhichReadsGmail) {
    env.folder(demo, folder_type::inbox, "INBOX");
    auto& cycle = CVTAppCycleManager::shared();  // its hooks: the test's own services, current while it runs
    auto& cycle_hooks = env.services->hooks<CycleHooks>();
    cycle_hooks.account_with_mail = [&](const std::string& mail) {
        return mail == idle_mail ? env.shadow(demo) : nullptr;
    };
    cycle_hooks.inbox_of = [&](const CVTAccountShadow&) { return env.folder_shadow(demo, "INBOX"); };
    cycle.cycle_active = true;
    std::mutex mutex;
    std::vector<std::string> asked;
    std::atomic<int> refreshed{0};
    std::optional<CVTError> refresh_error;
    env.services->hooks<CVTAccountsHooks>().refresh_for_mail = [&](const std::string& mail, auto) {
        {
            std::lock_guard lock(mutex);
            asked.push_back(mail);
        }
        cycle.refresh_for_mail(mail, [&](std::optional<CVTError> error) {
            refresh_error = error;
            ++refreshed;
        });
    };
    auto asked_count = [&] {
        std::lock_guard lock(mutex);
        return asked.size();
    };

    auto op = start_operation();
    ASSERT_TRUE(main_queue::spin_until([&] { return listener->established > 0; }, 15s)) << env.imap->log();
    EXPECT_GT(env.introspections(), 0u) << "dovecot checked the token at the test server";
    test::sync_peer().clear_requests();
    // Maildir notices changes by folder times in seconds: a delivery in the second of the login could pass
    // unseen until the next one.
    main_queue::spin_until([] { return false; }, 1100ms);

    env.imap->deliver(idle_mail, env.message("first"));
    EXPECT_TRUE(main_queue::spin_until([&] { return asked_count() == 1; }, 2s)) << "no refresh within 2 s";
    ASSERT_TRUE(main_queue::spin_until([&] { return refreshed == 1; }, 30s));
    EXPECT_FALSE(refresh_error) << refresh_error->text();
    bool listed = false;
    for (const auto& r : test::sync_peer().requests()) listed |= r.account == idle_mail && r.path.find("/threads") != std::string::npos;
    EXPECT_TRUE(listed) << "the refresh read the inbox at the Gmail test server";

    // IDLE again a second later on the same connection: the next delivery asks again. (In the second of the
    // first delivery, the maildir could look unchanged, as above.)
    main_queue::spin_until([] { return false; }, 1100ms);
    env.imap->deliver(idle_mail, env.message("second"));
    EXPECT_TRUE(main_queue::spin_until([&] { return asked_count() == 2; }, 5s));
    EXPECT_EQ(asked, (std::vector<std::string>{idle_mail, idle_mail}));
    EXPECT_EQ(env.introspections(), 0u) << "no new login";

    op->cancel();
    EXPECT_TRUE(op->is_finished());
    EXPECT_FALSE(op->error());
    ASSERT_TRUE(main_queue::spin_until([&] { return refreshed == 2; }, 30s));
    cycle.refresh_folder_queue.wait_until_all_finished();
    cycle.cycle_active = false;
}

TEST_F(IdleAgainstDovecot, AnUntrustedServerGetsNoTokenAndTheOperationFails) {
    env.trust(env.imap->other_ca_file());
    test::sync_peer().clear_requests();
    auto op = start_operation();
    ASSERT_TRUE(main_queue::spin_until([&] { return op->is_finished(); }, 15s));
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is_domain(imap_session_error_domain)) << op->error()->text();
    EXPECT_EQ(op->error()->code(), static_cast<long>(imap_session_code::certificate)) << op->error()->text();
    EXPECT_EQ(listener->established, 0);
    EXPECT_EQ(env.introspections(), 0u) << "the token reached the server";
}

// The manager's replacement of a dropped connection: the operation ends with the error, the account waits
// out its back-off, then a new connection logs in again.
class CountingManager : public CVTIdleManager {
public:
    std::atomic<int> established{0};
    void idle_established(const std::string& mail) override {
        ++established;
        CVTIdleManager::idle_established(mail);
    }
};

TEST_F(IdleAgainstDovecot, ADroppedConnectionIsReplacedAfterTheBackOff) {
    auto manager = std::make_shared<CountingManager>();
    std::vector<std::shared_ptr<CVTIdleImapOperation>> created;
    manager->account_records = [&] {
        return env.store->main_context().fetch_all<CVTAccount>(os::fetch_of<CVTAccount>().order_by("order"));
    };
    manager->make_operation = [&] {
        created.push_back(std::make_shared<CVTIdleImapOperation>());
        return created.back();
    };
    auto backing_off = [&] { return manager->backing_off(idle_mail, std::chrono::steady_clock::now()); };

    // Ticks of the manager's timer, faster than its 2 s so the test stays short.
    auto last_tick = std::chrono::steady_clock::now();
    auto tick_until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        return main_queue::spin_until(
            [&] {
                if (std::chrono::steady_clock::now() - last_tick > 200ms) {
                    last_tick = std::chrono::steady_clock::now();
                    manager->reconcile();
                }
                return done();
            },
            limit);
    };

    manager->reconcile();
    ASSERT_TRUE(main_queue::spin_until([&] { return manager->established == 1; }, 15s)) << env.imap->log();
    env.imap->kick(idle_mail);
    ASSERT_TRUE(main_queue::spin_until([&] { return created[0]->is_finished(); }, 10s));
    ASSERT_TRUE(created[0]->error());
    EXPECT_TRUE(created[0]->error()->is_domain(imap_session_error_domain)) << created[0]->error()->text();
    ASSERT_TRUE(main_queue::spin_until(backing_off, 2s));
    manager->reconcile();
    EXPECT_EQ(created.size(), 1u) << "a tick during the back-off starts nothing";

    // With the server gone the next attempt fails too, and the account waits longer.
    env.imap->stop();
    ASSERT_TRUE(tick_until([&] { return created.size() == 2 && created[1]->is_finished(); }, 30s))
        << created.size() << " operations, the last " << (created.back()->is_finished() ? "finished" : "running");
    ASSERT_TRUE(created[1]->error());
    ASSERT_TRUE(main_queue::spin_until(backing_off, 2s));

    env.imap->start();
    bool replaced = tick_until([&] { return manager->established == 2; }, 20s);
    ASSERT_TRUE(replaced) << env.imap->log();
    EXPECT_EQ(created.size(), 3u);
    EXPECT_FALSE(backing_off());
    EXPECT_EQ(manager->failures(idle_mail), 2);

    // A server that takes IDLE and drops the connection at once: the account backs off longer still, as
    // only a connection that stays up (60 s) ends the back-off.
    env.imap->kick(idle_mail);
    ASSERT_TRUE(main_queue::spin_until([&] { return created[2]->is_finished(); }, 10s));
    ASSERT_TRUE(main_queue::spin_until(backing_off, 2s));
    EXPECT_EQ(manager->failures(idle_mail), 3);
    manager->idle_queue.cancel_all_operations();
    manager->idle_queue.wait_until_all_finished();
}

// The certificate check on its own, with the fixture's certificates.
std::vector<std::uint8_t> der_of(const std::filesystem::path& pem) {
    std::FILE* file = std::fopen(pem.c_str(), "r");
    X509* cert = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) std::fclose(file);
    std::vector<std::uint8_t> der;
    if (!cert) return der;
    unsigned char* bytes = nullptr;
    int length = i2d_X509(cert, &bytes);
    if (length > 0) der.assign(bytes, bytes + length);
    OPENSSL_free(bytes);
    X509_free(cert);
    return der;
}

TEST_F(IdleAgainstDovecot, CertificateCheckTable) {
    auto server = der_of(env.imap->folder() / "server.crt");
    ASSERT_FALSE(server.empty());
    auto ca = env.imap->ca_file().string();
    auto other = env.imap->other_ca_file().string();
    struct Case {
        std::string ca_file, host;
        bool trusted;
    };
    const Case cases[] = {
        {ca, "localhost", true},        {ca, "127.0.0.1", true},   {ca, "imap.gmail.com", false},
        {ca, "127.0.0.2", false},       {other, "localhost", false}, {"", "localhost", false},  // system CAs
        {ca, "", false},
    };
    for (const auto& c : cases) {
        auto verified = verify_peer_chain({server}, c.host, c.ca_file);
        EXPECT_EQ(verified.has_value(), c.trusted) << c.ca_file << " " << c.host;
    }
    EXPECT_FALSE(verify_peer_chain({}, "localhost", ca).has_value()) << "no certificate";
}

}  // namespace
}  // namespace vantor
