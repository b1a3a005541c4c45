/*
 * Runs the newsletter sign-up for an account whose state is waiting, and finishes at once for
 * other states. When no shared IP is known, a location look-up is queued ahead of the sign-up and
 * its table is fed into it.
 */
#include "CVTNewsletterOperation.h"

#include "CVTCloudFunctionChimpOperation.h"
#include "CVTLocalInfo.h"
#include "CVTLocalInfoOperation.h"

namespace vantor {

void CVTNewsletterOperation::execute() {
    if (!account_shadow) throw CVTError(data_error::missing_account);
    if (account_shadow->newsletter_state != newsletter_condition::waiting) {
        finish();
        return;
    }
    auto& shared = CVTLocalInfo::shared();
    std::vector<Ptr> children;
    auto sign_up = make_op<CVTCloudFunctionChimpOperation>();
    if (!shared.my_ip()) {
        auto local_info = make_op<CVTLocalInfoOperation>();
        feed(local_info, sign_up, &CVTCloudFunctionChimpOperation::local_info);
        children.push_back(local_info);
    }
    // An empty address leaves `mail` unset, which make_body() reports as missing_email instead of
    // sending a blank one.
    if (!account_shadow->mail.empty()) sign_up->mail = account_shadow->mail;
    sign_up->mail_chimp_list = shared.my_mail_chimp_list();
    sign_up->ip = shared.my_ip();
    make_independent(*sign_up);
    children.push_back(sign_up);
    run_children(children, chain_mode::op_none);
}

}  // namespace vantor
