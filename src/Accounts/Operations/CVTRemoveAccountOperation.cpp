#include "CVTRemoveAccountOperation.h"

#include "Accounts/Google/CVTGmailUtility.h"
#include "Accounts/Google/CVTGoogleServiceCache.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Push/CVTPushOperations.h"
#include "Accounts/Startup/CVTAccountCheckSelectionOperation.h"
#include "Accounts/Startup/CVTAllAccountManagerVisiblityOperation.h"
#include "CVTAccountShadowDataOperation.h"
#include "CVTReorderAccountDataOperation.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GoogleSettings.h"
#include "Platform/Google/OAuthClient.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Tokens/CVTTokenStore.h"

namespace vantor {

bool CVTRemoveAccountDataOperation::run(os::Transaction& transaction) {
    if (!account) throw CVTError(data_error::missing_account);
    auto record = transaction.edit<CVTAccount>(account->object_id());
    if (!record) throw CVTError(data_error::missing_account);
    if (auto zguid = record->zguid()) {
        std::string key = *zguid;
        transaction.after_commit([key] { CVTGoogleServiceCache::shared().evict(key); });
    }
    transaction.remove(record);
    return true;
}

void CVTRevokeAccountTokenOperation::execute() {
    if (!account_shadow || account_shadow->zguid.empty()) {
        finish();
        return;
    }
    auto tokens = CVTTokenStore::shared()->get(account_shadow->zguid);
    // Revoking the refresh token ends the whole grant; an access token alone is all some sign-ins kept.
    std::string token = tokens ? (!tokens->refresh.empty() ? tokens->refresh : tokens->access) : std::string();
    if (token.empty()) {
        finish();
        return;
    }
    auto oauth = std::make_shared<OAuthClient>(GoogleSettings::current());
    auto self = shared_self();
    oauth->revoke(token, [self, oauth](std::expected<void, GoogleError> outcome) {
        if (!outcome) log_warn("revoke_token " + outcome.error().description());
        self->finish();
    });
}

void CVTRemoveAccountOperation::execute() {
    std::vector<Ptr> steps;
    if (account) {
        auto shadow = make_op<CVTAccountShadowDataOperation>();
        shadow->account = account->object_id();
        auto push = make_op<CVTPushAccountOperation>();
        push->input_block = [shadow](const Ptr& op) {
            auto target = std::static_pointer_cast<CVTPushAccountOperation>(op);
            target->account_shadow = shadow->typed_result().value_or(nullptr);
            if (target->account_shadow) target->account_shadow->push_state = push_condition::p_remove;
        };
        auto revoke = make_op<CVTRevokeAccountTokenOperation>();
        revoke->input_block = [shadow](const Ptr& op) {
            std::static_pointer_cast<CVTRevokeAccountTokenOperation>(op)->account_shadow =
                shadow->typed_result().value_or(nullptr);
        };
        steps = {shadow, push, revoke};
    }
    auto data = make_op<CVTRemoveAccountDataOperation>();
    data->account = account;
    auto visibility = make_op<CVTAllAccountManagerVisiblityOperation>();
    auto check = make_op<CVTAccountCheckSelectionOperation>();
    check->xaccount_protocol = CVTAccountManager::shared();
    for (auto& step : std::initializer_list<Ptr>{visibility, check}) {
        step->error_interrupt_chain = step->cancel_interrupt_chain = step->propagate_error_to_parent = true;
    }
    steps.insert(steps.end(), {data, visibility, check, make_op<CVTReorderAccountDataOperation>()});
    run_children(steps, chain_mode::op_none);
}

}  // namespace vantor
