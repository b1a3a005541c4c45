/*
 * Copies an account's values into plain fields once, in the constructor, and later fetches its
 * tokens by the copied zguid. The token getters need no record, ask the shared token store at each
 * call and return an empty result for an empty zguid.
 */
#include "CVTAccountShadow.h"

#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAlias.h"
#include "Platform/Foundation/TokenStore.h"

namespace vantor {

CVTAccountShadow::CVTAccountShadow(const CVTAccount& record)
    : zguid(record.zguid().value_or("")), account(record.object_id()) {
    account_mail = record.mail().value_or("");
    account_zguid = zguid;
    // An owner without an address leaves the record's own address in account_mail, whereas an
    // owner without a zguid empties account_zguid.
    if (auto owner = alias_owner(record)) {
        if (owner->mail()) account_mail = *owner->mail();
        account_zguid = owner->zguid().value_or("");
    }
    mail = record.mail().value_or("");
    account_typex = record.accountType_case().value_or(account_type::gmail);
    push_state = record.pushState_case().value_or(push_condition::p_none);
    newsletter_state = record.newsletterState_case().value_or(newsletter_condition::none);
    watchExpirationDate = record.gmailWatchExpirationDate();
}

std::vector<std::uint8_t> CVTAccountShadow::tokenData() const {
    if (zguid.empty()) return {};
    auto tokens = TokenStore::shared()->get(zguid);
    return tokens ? tokens->data : std::vector<std::uint8_t>{};
}

std::string CVTAccountShadow::token_refresh() const {
    if (zguid.empty()) return {};
    auto tokens = TokenStore::shared()->get(zguid);
    return tokens ? tokens->refresh : std::string();
}

}  // namespace vantor
