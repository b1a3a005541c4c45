#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Platform/ObjectStore/Context.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;

// Whether an account list holds the unified "All Accounts" record; it matters only without a type filter.
enum class unified_account { excluded, included };

// Which of the listed records may be aliases.
enum class account_aliases { included, excluded, only };

// Which accounts a list holds; the defaults list every real account and alias in any state.
struct AccountFilter {
    account_type type = account_type::none;  // none: any type
    unified_account unified = unified_account::excluded;
    account_state state = account_state::all;
    account_aliases aliases = account_aliases::included;
};

// The account lists and look-ups shared by screens and operations.
struct CVTAccountQueryUtility {
    // The accounts the filter lets through, ordered by `order`.
    static os::FetchRequest accounts_query(const AccountFilter& filter);
    // The unified "All Accounts" record.
    static std::shared_ptr<CVTAccount> fetch_all_type_account(os::Transaction& transaction);
    // The account or alias with that address: spaces and tabs trimmed, lower-cased, compared exactly.
    static std::shared_ptr<CVTAccount> fetch_account_by_mail(const std::string& mail, os::Transaction& transaction);
};

}  // namespace vantor
