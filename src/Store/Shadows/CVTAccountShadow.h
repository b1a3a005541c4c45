#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Accounts/Push/CVTPushCondition.h"
#include "Platform/ObjectStore/Value.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTGoogleServiceFetcher;

// A snapshot of an account (or alias) record that may travel between queues. It holds no secret: the tokens
// are read from the token store, by the account's zguid, when asked for.
class CVTAccountShadow {
public:
    explicit CVTAccountShadow(const CVTAccount& account);

    std::string zguid;
    os::ObjectID account;
    std::string account_mail;  // the address requests are made for: an alias's owner's
    std::string account_zguid;  // the zguid of that account: keys its services and tokens
    std::string mail;
    std::string pswd;          // never filled
    account_type account_typex = account_type::gmail;
    push_condition push_state = push_condition::p_none;
    newsletter_condition newsletter_state = newsletter_condition::none;
    std::optional<os::Date> watchExpirationDate;
    // Filled by the Google service layer on first use.
    std::shared_ptr<CVTGoogleServiceFetcher> gmail_service_fetcher;
    std::shared_ptr<CVTGoogleServiceFetcher> calendar_service_fetcher;

    // The archived authorization session and the refresh token; empty when the token store has none.
    std::vector<std::uint8_t> tokenData() const;
    std::string token_refresh() const;
};

}  // namespace vantor
