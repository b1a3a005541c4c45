#pragma once
#include "Accounts/Google/CVTQueryServiceConnGmailOperation.h"
#include "Platform/Google/Resources/GmailPages.h"

namespace vantor {

// users.getProfile for the mailbox's counters: All Mail, which Gmail gives no label counters, takes its totals
// from the profile.
class CVTGetProfileCountersGmailOperation : public CVTQueryServiceConnGmailOperation<gmail::Profile> {
public:
    GoogleQuery build_query() override;
};

}  // namespace vantor
