/*
 * Removes an account as one chain of steps. A snapshot is taken first for the push step, then the
 * record is deleted, and the tokens read during the deletion are fed to the revocation.
 * Visibility, selection and order are settled last, when the account is gone.
 */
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
#include "Platform/Foundation/TokenStore.h"

namespace vantor {

std::optional<CVTTokenSet> CVTRemoveAccountDataOperation::run(os::Transaction& transaction) {
    if (!account) throw CVTError(data_error::missing_account);
    auto record = transaction.edit<CVTAccount>(account->object_id());
    if (!record) throw CVTError(data_error::missing_account);
    std::optional<CVTTokenSet> tokens;
    // An account without a zguid has no tokens to look up, so the result stays empty and the
    // revocation ends at once.
    if (auto zguid = record->zguid()) {
        // Read before the deletion hook removes them once the transaction has committed.
        tokens = TokenStore::shared()->get(*zguid);
        // Copied, because the callback runs after the commit, when the record is deleted.
        std::string key = *zguid;
        transaction.after_commit([key] { CVTGoogleServiceCache::shared().evict(key); });
    }
    transaction.remove(record);
    return tokens;
}

void CVTRevokeAccountTokenOperation::execute() {
    // Revoking the refresh token ends the whole grant; an access token alone is all some sign-ins kept.
    std::string token = tokens ? (!tokens->refresh.empty() ? tokens->refresh : tokens->access) : std::string();
    // With refresh "r" and access "a" the token is "r"; with an empty refresh it is "a"; with
    // neither there is nothing to revoke.
    if (token.empty()) {
        finish();
        return;
    }
    auto oauth = std::make_shared<OAuthClient>(GoogleSettings::current());
    auto self = shared_self();
    // The callback holds both the operation and the client, so they live until the answer arrives.
    oauth->revoke(token, [self, oauth](std::expected<void, GoogleError> outcome) {
        if (!outcome) log_warn("revoke_token " + outcome.error().description());
        // Reached on failure too: a refused revocation is logged and the chain goes on.
        self->finish();
    });
}

void CVTRemoveAccountOperation::execute() {
    std::vector<Ptr> steps;
    if (account) {
        auto shadow = make_op<CVTAccountShadowDataOperation>();
        shadow->account = account->object_id();
        auto push = make_op<CVTPushAccountOperation>();
        // The snapshot exists only once the shadow step has run, so it is fetched through this
        // block and not while the chain is built.
        push->input_block = [shadow](const Ptr& op) {
            auto target = std::static_pointer_cast<CVTPushAccountOperation>(op);
            target->account_shadow = shadow->typed_result().value_or(nullptr);
            if (target->account_shadow) target->account_shadow->push_state = push_condition::p_remove;
        };
        steps = {shadow, push};
    }
    // Without an account the steps above are left out, and this one fails with missing_account.
    auto data = make_op<CVTRemoveAccountDataOperation>();
    data->account = account;
    auto visibility = make_op<CVTAllAccountManagerVisiblityOperation>();
    auto check = make_op<CVTAccountCheckSelectionOperation>();
    check->xaccount_protocol = CVTAccountManager::shared();
    make_chained(*visibility);
    make_chained(*check);
    auto revoke = make_op<CVTRevokeAccountTokenOperation>();
    feed(data, revoke, &CVTRevokeAccountTokenOperation::tokens);
    // Revocation follows the deletion, so a deletion that fails leaves the grant in place.
    steps.insert(steps.end(), {data, revoke, visibility, check, make_op<CVTReorderAccountDataOperation>()});
    run_children(steps, chain_mode::op_none);
}

}  // namespace vantor
