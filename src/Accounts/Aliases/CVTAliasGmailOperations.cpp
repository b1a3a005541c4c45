#include "CVTAliasGmailOperations.h"

#include "Platform/Google/GmailRequests.h"

namespace vantor {

GoogleQuery CVTAliasListGmailOperation::build_query() { return gmail::send_as_list(); }

GoogleQuery CVTAliasGetGmailOperation::build_query() {
    if (!send_as_mail) throw CVTError(data_error::missing_email);
    return gmail::send_as_get(*send_as_mail);
}

GoogleQuery CVTAliasPatchGmailOperation::build_query() {
    if (!send_as) {
        if (auto previous = previous_op()) {
            if (auto value = previous->result_as<nlohmann::json>(); value && value->is_object()) send_as = value;
        }
    }
    if (!send_as) throw CVTError(data_error::missing_sendas);
    auto mail = send_as->find("sendAsEmail");
    if (mail == send_as->end() || !mail->is_string()) throw CVTError(data_error::missing_email);
    return gmail::send_as_patch(mail->get<std::string>(), *send_as);
}

}  // namespace vantor
