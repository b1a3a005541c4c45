#include "CVTAccountQueryUtility.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Store/Model/CVTAccount.h"

namespace vantor {

using os::key;

os::FetchRequest CVTAccountQueryUtility::accounts_query(bool with_all, account_type type, account_state state,
                                                        std::optional<bool> alias) {
    auto request = os::fetch_of<CVTAccount>();
    if (type != account_type::none) {
        request.where(key("accountType") == raw_value(type));
    } else if (!with_all) {
        request.where(key("accountType") != raw_value(account_type::all));
    }
    if (alias) request.where(key("alias") == (*alias ? 1 : 0));
    if (state != account_state::all) request.where(key("accountState") == raw_value(state));
    request.order_by("order");
    return request;
}

std::shared_ptr<CVTAccount> CVTAccountQueryUtility::fetch_all_type_account(os::Transaction& transaction) {
    return transaction.fetch_one<CVTAccount>(
        os::fetch_of<CVTAccount>().where(key("accountType") == raw_value(account_type::all)));
}

std::shared_ptr<CVTAccount> CVTAccountQueryUtility::fetch_account_by_mail(const std::string& mail,
                                                                         os::Transaction& transaction) {
    auto first = mail.find_first_not_of(" \t");
    auto last = mail.find_last_not_of(" \t");
    std::string trimmed = first == std::string::npos ? std::string() : mail.substr(first, last - first + 1);
    std::string lowered;
    icu::UnicodeString::fromUTF8(trimmed).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return transaction.fetch_one<CVTAccount>(os::fetch_of<CVTAccount>().where(key("mail") == lowered));
}

}  // namespace vantor
