/*
 * Builds the Gmail send-as queries for listing, reading and patching, and throws before a query
 * exists when its input is missing.
 */
#include "CVTAliasGmailOperations.h"

#include "Platform/Google/GmailRequests.h"

namespace vantor {

GoogleQuery CVTAliasListGmailOperation::build_query() { return gmail::send_as_list(); }

GoogleQuery CVTAliasGetGmailOperation::build_query() {
    if (!send_as_mail) throw CVTError(data_error::missing_email);
    return gmail::send_as_get(*send_as_mail);
}

GoogleQuery CVTAliasPatchGmailOperation::build_query() {
    if (!send_as) throw CVTError(data_error::missing_sendas);
    // The address selects the entry to patch, so a body without one cannot be used.
    if (send_as->send_as_email.empty()) throw CVTError(data_error::missing_email);
    return gmail::send_as_patch(send_as->send_as_email, send_as->to_json());
}

}  // namespace vantor
