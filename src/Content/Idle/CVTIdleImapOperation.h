#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "ImapSession.h"
#include "Store/Shadows/CVTAccountShadow.h"

namespace vantor {

// The listener of the IDLE operations (the manager). An operation checks that it is still alive before it
// asks for a refresh, and tells it when a connection is up and idling (a failing account's back-off ends).
class CVTIdleImapEventProtocol {
public:
    virtual ~CVTIdleImapEventProtocol() = default;
    virtual void idle_established(const std::string& mail) = 0;
};

// Keeps one account's inbox in IDLE: fresh tokens, a verified TLS connection, IDLE on the folder; every
// change the server reports asks the refresh cycle for that account's inbox, then IDLE starts again one
// second later. It ends only by an error (two seconds after it) or by cancellation.
class CVTIdleImapOperation : public CVTBaseOperation {
public:
    ~CVTIdleImapOperation() override;

    std::shared_ptr<CVTAccountShadow> account_shadow;
    std::string folder_id = "INBOX";
    std::weak_ptr<CVTIdleImapEventProtocol> idle_event_delegate;

    void execute() override { run(); }
    void cancel() override;

    virtual void run();
    virtual void start_idle(std::shared_ptr<CVTAccountShadow> shadow, std::shared_ptr<ImapSession> session,
                            std::uint32_t last_known_uid);
    virtual void stop();

    std::shared_ptr<ImapSession> session() const;
    std::shared_ptr<ImapIdleOperation> idleOperation() const;

    static constexpr std::chrono::seconds reentry_delay{1};
    static constexpr std::chrono::seconds error_finish_delay{2};

private:
    std::weak_ptr<CVTIdleImapOperation> weak_self();
    void idle_finished(std::optional<CVTError> error, std::shared_ptr<CVTAccountShadow> shadow,
                       std::shared_ptr<ImapSession> session);

    mutable std::mutex mutex_;
    std::shared_ptr<ImapSession> session_;
    std::shared_ptr<ImapIdleOperation> idle_operation_;
};

}  // namespace vantor
