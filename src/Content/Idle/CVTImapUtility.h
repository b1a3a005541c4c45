#pragma once
#include <memory>
#include <string>

#include "ImapSession.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

// Builds the IMAP session of an account.
class CVTImapUtility {
public:
    CVTImapUtility() = delete;

    // A session not yet connected: TLS on the configured port; for Gmail the configured host and XOAUTH2 with
    // the secret as access token, for any other type the secret as password and no host.
    static std::shared_ptr<ImapSession> imap_session(account_type type, const std::string& user_name,
                                                     const std::string& secret);
};

}  // namespace vantor
