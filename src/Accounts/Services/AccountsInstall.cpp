/*
 * Connects the account layer to the start-up through factories. Nothing runs here: each factory
 * makes a new operation when start-up calls it, and only the mailing list is set at once.
 */
#include "AccountsInstall.h"

#include "Accounts/Aliases/CVTAliasListOperations.h"
#include "Accounts/LocalInfo/CVTLocalInfo.h"
#include "Accounts/LocalInfo/LocalInfoSettings.h"
#include "Accounts/Manager/CVTAccountManager.h"
#include "Accounts/Startup/CVTAccountCheckAddFirstOperation.h"
#include "Core/Startup/CVTStartupServices.h"

namespace vantor::accounts {

void install(Services& services) {
    auto& startup = services.hooks<CVTStartupServices>();
    startup.make_account_step = [](std::shared_ptr<CVTAddAccountCreateViewControllerProtocol> controller) {
        auto op = make_op<CVTCreateAccountManagerOperation>();
        // The shared manager is looked up when the step is made, not at installation.
        op->xaccount_protocol = CVTAccountManager::shared();
        op->add_account_controller = std::move(controller);
        // The finished operation is handed to report_error, which looks at its outcome.
        op->complete_block = [](const CVTBaseOperation::Ptr& finished) {
            CVTCreateAccountManagerOperation::report_error(finished);
        };
        return CVTBaseOperation::Ptr(op);
    };
    startup.make_alias_step = [] { return CVTBaseOperation::Ptr(make_op<CVTAllAliasesListOperation>()); };

    auto list = std::make_shared<KDMailChimpList>();
    // The list's name carries the identifier from the settings, as read at installation.
    list->name = LocalInfoSettings::current().mailing_list_id;
    CVTLocalInfo::shared().set_my_mail_chimp_list(std::move(list));
}

}  // namespace vantor::accounts
