/*
 * Fills in an ImapSession from the current ImapSettings and the caller's credentials without
 * connecting it.
 */
#include "CVTImapUtility.h"

#include "ImapSettings.h"

namespace vantor {

std::shared_ptr<ImapSession> CVTImapUtility::imap_session(account_type type, const std::string& user_name,
                                                          const std::string& secret) {
    auto settings = ImapSettings::current();
    auto session = ImapSession::make();
    session->port = settings.port;
    session->ca_file = settings.ca_file;
    session->username = user_name;
    session->connection_type = imap_connection_type::tls;
    if (type == account_type::gmail) {
        session->hostname = settings.host;
        session->oauth2_token = secret;
        session->auth_type = imap_auth_type::xoauth2;
    } else {
        // The host name stays empty on this path, so the caller has to set one before
        // idle_operation() copies the fields, or connecting fails.
        session->password = secret;
        session->auth_type = imap_auth_type::password;
    }
    return session;
}

}  // namespace vantor
