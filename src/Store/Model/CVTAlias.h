#pragma once
#include <memory>
#include <vector>

#include "CVTAccount.h"

namespace vantor {

class CVTAccount;

#define CVT_ALIAS_ATTRIBUTES(X) \
    X(is_default, int16)        \
    X(is_primary, int16)

#define CVT_ALIAS_RELATIONSHIPS(X)                   \
    X(account, CVTAccount, to_one, aliases, nullify)

// A send-as address of an account; stored with alias = 1.
class CVTAlias : public CVTAccount {
public:
    VANTOR_ENTITY(CVTAlias)
    CVT_ALIAS_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_ALIAS_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

// The account an alias belongs to, which answers for it; nothing for a record that is not an alias or an
// alias whose owner is gone.
std::shared_ptr<CVTAccount> alias_owner(const CVTAccount& account);

}  // namespace vantor
