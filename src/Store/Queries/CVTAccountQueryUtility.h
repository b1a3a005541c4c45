#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Platform/ObjectStore/Context.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;

// The account lists and look-ups shared by screens and operations.
struct CVTAccountQueryUtility {
    // Accounts (aliases included unless alias says otherwise) ordered by `order`: a type filter (or, without
    // one and unless with_all, no unified record), an alias filter when given, a state filter unless all.
    static os::FetchRequest accounts_query(bool with_all, account_type type, account_state state,
                                           std::optional<bool> alias);
    // The unified "All Accounts" record.
    static std::shared_ptr<CVTAccount> fetch_all_type_account(os::Transaction& transaction);
    // The account or alias with that address: spaces and tabs trimmed, lower-cased, compared exactly.
    static std::shared_ptr<CVTAccount> fetch_account_by_mail(const std::string& mail, os::Transaction& transaction);
};

}  // namespace vantor
