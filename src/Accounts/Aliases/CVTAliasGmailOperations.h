#pragma once
#include <optional>
#include <string>

#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Platform/Google/Resources/GmailPages.h"

namespace vantor {

// users.settings.sendAs.list: the ListSendAsResponse.
class CVTAliasListGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::SendAsList> {
public:
    GoogleQuery build_query() override;
};

// users.settings.sendAs.get of one address: the SendAs.
class CVTAliasGetGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::SendAs> {
public:
    std::optional<std::string> send_as_mail;
    GoogleQuery build_query() override;
};

// users.settings.sendAs.patch with the SendAs (given or fed in) as body: the SendAs.
class CVTAliasPatchGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::SendAs> {
public:
    std::optional<gmail::SendAs> send_as;  // given, or fed by a get
    GoogleQuery build_query() override;
};

}  // namespace vantor
