/*
 * Defines the alias's relationship and finds the account behind an alias.
 */
#include "CVTAlias.h"

#include "CVTAccount.h"

namespace vantor {

#define CVT_CLASS CVTAlias
CVT_ALIAS_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

std::shared_ptr<CVTAccount> alias_owner(const CVTAccount& account) {
    // CVTAlias derives from CVTAccount, so the reference may be either; a plain account gives null
    // here.
    auto* alias = dynamic_cast<const CVTAlias*>(&account);
    return alias ? alias->account() : nullptr;
}

}  // namespace vantor
