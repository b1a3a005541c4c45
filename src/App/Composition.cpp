#include "Composition.h"

#include "Accounts/Services/AccountsInstall.h"
#include "Actions/ActionsInstall.h"
#include "Content/Idle/ContentInstall.h"
#include "Drafts/DraftsInstall.h"
#include "People/PeopleInstall.h"
#include "Sync/Cycle/SyncInstall.h"
#include "ViewKit/Preview/ViewKitInstall.h"

namespace vantor {

std::vector<SubsystemInstall> subsystem_installs() {
    return {{"accounts", accounts::install}, {"content", content::install},   {"sync", sync::install},
            {"actions", actions::install},   {"drafts", drafts::install},     {"people", people::install},
            {"viewkit", viewkit::install}};
}

}  // namespace vantor
