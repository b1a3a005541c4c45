#pragma once
#include <memory>
#include <mutex>

namespace vantor {

class OAuthSignInSession;

// The holder of the pending browser sign-in, so that it can be found and cancelled while the browser is out.
class GmailAuthFlowProtocol {
public:
    virtual ~GmailAuthFlowProtocol() = default;
    virtual std::shared_ptr<OAuthSignInSession> my_gmail_oauth_flow() const = 0;
    virtual void set_my_gmail_oauth_flow(std::shared_ptr<OAuthSignInSession> session) = 0;
};

// The process-wide holder.
class CVTSignInHolder : public GmailAuthFlowProtocol {
public:
    static std::shared_ptr<CVTSignInHolder> shared();

    std::shared_ptr<OAuthSignInSession> my_gmail_oauth_flow() const override;
    void set_my_gmail_oauth_flow(std::shared_ptr<OAuthSignInSession> session) override;
    // Ends the pending sign-in, if any, as cancelled by the user (quit, a second add).
    void cancel_pending();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<OAuthSignInSession> session_;
};

}  // namespace vantor
