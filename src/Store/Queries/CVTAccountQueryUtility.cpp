/*
 * Builds the account list request from a filter and looks up single accounts inside the caller's
 * transaction.
 */
#include "CVTAccountQueryUtility.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Store/Model/CVTAccount.h"

namespace vantor {

os::FetchRequest CVTAccountQueryUtility::accounts_query(const AccountFilter& filter) {
    auto request = os::fetch_of<CVTAccount>();
    // A type filter makes the unified setting irrelevant: asking for account_type::all returns the
    // unified record even under excluded.
    if (filter.type != account_type::none) {
        request.where(CVTAccount::k_accountType == filter.type);
    } else if (filter.unified == unified_account::excluded) {
        request.where(CVTAccount::k_accountType != account_type::all);
    }
    switch (filter.aliases) {
        case account_aliases::included: break;
        case account_aliases::excluded: request.where(CVTAccount::k_alias == 0); break;
        case account_aliases::only: request.where(CVTAccount::k_alias == 1); break;
    }
    if (filter.state != account_state::all) request.where(CVTAccount::k_accountState == filter.state);
    request.order_by(CVTAccount::k_order);
    return request;
}

std::shared_ptr<CVTAccount> CVTAccountQueryUtility::fetch_all_type_account(os::Transaction& transaction) {
    return transaction.fetch_one<CVTAccount>(
        os::fetch_of<CVTAccount>().where(CVTAccount::k_accountType == account_type::all));
}

std::shared_ptr<CVTAccount> CVTAccountQueryUtility::fetch_account_by_mail(const std::string& mail,
                                                                         os::Transaction& transaction) {
    // For " Ab\t" first is 1 and last is 2, so two characters are kept and the search is for "ab".
    // Text of blanks only gives npos and is searched as an empty string.
    auto first = mail.find_first_not_of(" \t");
    auto last = mail.find_last_not_of(" \t");
    std::string trimmed = first == std::string::npos ? std::string() : mail.substr(first, last - first + 1);
    std::string lowered;
    icu::UnicodeString::fromUTF8(trimmed).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return transaction.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(CVTAccount::k_mail == lowered));
}

}  // namespace vantor
