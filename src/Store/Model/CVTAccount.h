#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"
#include "Store/Enumerations/AccountConditions.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAction;
class CVTAlias;
class CVTFolder;
class CVTLocalMessage;
class CVTMessage;
class CVTSignature;
class CVTThread;

#define CVT_ACCOUNT_ATTRIBUTES(X)     \
    X(accountState, int16, account_state) \
    X(accountType, int16, account_type) \
    X(alias, int16)                   \
    X(desc, string)                   \
    X(gmailHistoryId, decimal)        \
    X(gmailWatchExpirationDate, date) \
    X(imageData, binary)              \
    X(lastUpdate, date)               \
    X(mail, string)                   \
    X(name, string)                   \
    X(newsletterState, int16, newsletter_condition) \
    X(order, int16)                   \
    X(pushState, int16, push_condition) \
    X(tokenExpirationDate, date)      \
    X(userId, string)                 \
    X(useSignature, int16)

#define CVT_ACCOUNT_RELATIONSHIPS(X)                            \
    X(actions, CVTAction, to_many, action_account, cascade)     \
    X(aliases, CVTAlias, to_many, account, cascade)             \
    X(folders, CVTFolder, to_many, account, cascade)            \
    X(localMessages, CVTLocalMessage, to_many, sender, nullify) \
    X(messages, CVTMessage, to_many, account, cascade)          \
    X(signatures, CVTSignature, to_many, account, cascade)      \
    X(threads, CVTThread, to_many, account, cascade)

// A Gmail account, or the unified "All Accounts" record. Holds no secret: tokens live in the token store
// under the account's zguid.
class CVTAccount : public CVTBase {
public:
    VANTOR_ENTITY(CVTAccount)
    CVT_ACCOUNT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_ACCOUNT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)

    // A new account adds its default signature to the mail it writes.
    void awake_from_insert() override;
    // Schedules the removal of the account's folder of files and of its tokens for after the commit.
    void prepare_for_deletion() override;
};

}  // namespace vantor
