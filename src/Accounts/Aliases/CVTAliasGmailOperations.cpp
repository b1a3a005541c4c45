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
    auto mail = send_as->find("sendAsEmail");
    if (mail == send_as->end() || !mail->is_string()) throw CVTError(data_error::missing_email);
    return gmail::send_as_patch(mail->get<std::string>(), *send_as);
}

}  // namespace vantor
