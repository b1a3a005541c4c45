#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"

namespace vantor {

// users.settings.sendAs.list: the ListSendAsResponse.
class CVTAliasListGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    GoogleQuery build_query() override;
};

// users.settings.sendAs.get of one address: the SendAs.
class CVTAliasGetGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<std::string> send_as_mail;
    GoogleQuery build_query() override;
};

// users.settings.sendAs.patch with the SendAs (given or fed in) as body: the SendAs.
class CVTAliasPatchGmailOperation : public CVTQueryServiceConnGmailOperation<nlohmann::json> {
public:
    std::optional<nlohmann::json> send_as;  // given, or fed by a get
    GoogleQuery build_query() override;
};

}  // namespace vantor
