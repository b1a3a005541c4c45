#pragma once
#include <memory>
#include <vector>

#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTAccount;

// The enabled real accounts: not the unified account, not aliases, enabled, in display order.
std::vector<std::shared_ptr<CVTAccount>> enabled_real_accounts(os::Transaction& transaction);

}  // namespace vantor
