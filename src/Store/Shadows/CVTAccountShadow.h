#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Value.h"
#include "Store/Enumerations/AccountConditions.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {

class CVTAccount;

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
    // The account's Google services are not carried here: the request layer keeps them by account_zguid.

    // The archived authorization session and the refresh token; empty when the token store has none.
    std::vector<std::uint8_t> tokenData() const;
    std::string token_refresh() const;
};

}  // namespace vantor
