#include "CVTAddAccountDataOperation.h"

#include "Accounts/Google/CVTGoogleServiceCache.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Platform/Foundation/MainQueue.h"

#include "Platform/Google/TokenSetAuthorization.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"
#include "Platform/Foundation/TokenStore.h"
#include "Core/Singletons/Log.h"

namespace vantor {

std::shared_ptr<CVTAccountShadow> CVTAddAccountDataOperation::run(os::Transaction& transaction) {
    auto info = account_info;
    if (!info) throw CVTError(data_error::missing_account_info);
    if (!info->auth) throw CVTError(gmail_error::missing_oauth_state);
    auto email = info->email();
    if (!email) throw CVTError(data_error::missing_email);
    auto mail = CVTAccountUtility::normalized_mail(*email);
    if (mail.empty()) throw CVTError(data_error::missing_email);

    auto tokens = token_set_of(info->auth->state.serialize());
    if (auto existing = CVTAccountQueryUtility::fetch_account_by_mail(mail, transaction)) {
        if (existing->alias() != 1) return sign_in_again(existing, *info, tokens, transaction);
        transaction.remove(existing);
    }

    auto account = transaction.create<CVTAccount>();
    account->set_mail(mail);
    if (info->user_info && info->user_info->name) account->set_name(*info->user_info->name);
    account->set_accountType(account_type::gmail);
    account->set_accountState(account_state::enabled);
    if (auto user_id = info->user_id()) account->set_userId(*user_id);
    if (info->picture_data) account->set_imageData(*info->picture_data);
    if (auto expiry = info->auth->state.expires_at) account->set_tokenExpirationDate(*expiry);
    CVTPathUtility::create_account_folders(*account);

    auto zguid = account->zguid().value_or("");
    if (zguid.empty()) throw CVTError(data_error::missing_zguid);
    keep_tokens(zguid, tokens, transaction);
    return std::make_shared<CVTAccountShadow>(*account);
}

std::shared_ptr<CVTAccountShadow> CVTAddAccountDataOperation::sign_in_again(const std::shared_ptr<CVTAccount>& account,
                                                                            const CVTAccountInfo& info,
                                                                            const CVTTokenSet& tokens,
                                                                            os::Transaction& transaction) {
    // The account stays as it is; only its grant is new (the old one may have been revoked, or never kept).
    auto zguid = account->zguid().value_or("");
    if (zguid.empty()) throw CVTError(data_error::missing_zguid);
    if (auto expiry = info.auth->state.expires_at) account->set_tokenExpirationDate(*expiry);
    keep_tokens(zguid, tokens, transaction);
    // Requests from now on use the new grant, not a cached session still holding the refused one.
    transaction.after_commit([zguid, mail = account->mail().value_or("")] {
        CVTGoogleServiceCache::shared().evict(zguid);
        main_queue::run_or_async([mail] { CVTAccountManager::shared()->set_needs_sign_in(mail, false); });
    });
    signed_in_again = true;
    return std::make_shared<CVTAccountShadow>(*account);
}

void CVTAddAccountDataOperation::keep_tokens(const std::string& zguid, const CVTTokenSet& tokens,
                                             os::Transaction& transaction) {
    // Inside the transaction: when the keyring cannot keep them the record is not written either, so no
    // account is left that cannot sign in, and the failure is the flow's error, which its caller shows.
    auto store = TokenStore::shared();
    auto replaced = store->get(zguid);
    auto kept = store->set(zguid, tokens);
    if (!kept) throw kept.error();
    // A record that never lands leaves no secret behind: the keyring goes back to what it held before.
    transaction.after_rollback([store, zguid, replaced = std::move(replaced)] {
        auto undone = replaced ? store->set(zguid, *replaced) : store->remove(zguid);
        if (!undone) vantor::log_error("add_account tokens not undone: " + undone.error().text());
    });
}

}  // namespace vantor
