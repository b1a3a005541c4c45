/*
 * Sets up new accounts and cleans up behind deleted ones: the folder of files through
 * CVTPathUtility, the tokens through TokenStore under the account's zguid.
 */
#include "CVTAccount.h"

#include "CVTAction.h"
#include "CVTAlias.h"
#include "CVTFolder.h"
#include "CVTLocalMessage.h"
#include "CVTMessage.h"
#include "CVTSignature.h"
#include "CVTThread.h"

#include "Store/Files/CVTPathUtility.h"
#include "Platform/Foundation/TokenStore.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

#define CVT_CLASS CVTAccount
CVT_ACCOUNT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

void CVTAccount::awake_from_insert() {
    CVTBase::awake_from_insert();
    set_useSignature(1);
}

void CVTAccount::prepare_for_deletion() {
    CVTPathUtility::clean_account_folder(*this);
    // The account's secrets go with it, once the deletion is certain.
    if (auto id = zguid()) {
        // Copied so that the callback needs nothing from the record, which may be gone once the
        // commit has happened.
        std::string key = *id;
        auto forget = [key] { TokenStore::shared()->remove(key); };
        if (context().is_writable()) context().after_commit(forget);
        else forget();
    }
}

}  // namespace vantor
