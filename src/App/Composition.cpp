#include "Composition.h"

#include "Accounts/Services/AccountsInstall.h"
#include "Actions/ActionsInstall.h"
#include "Content/Idle/ContentInstall.h"
#include "MainWindow/CVTMainWindowHooks.h"
#include "Platform/Foundation/Services.h"
#include "People/PeopleInstall.h"
#include "Reader/ui/ReaderInstall.h"
#include "Sync/Cycle/SyncInstall.h"
#include "ViewKit/Preview/ViewKitInstall.h"

namespace vantor {

namespace {

// The reader's pane goes into the main window (neighbours that do not see each other).
void install_reader(Services& services) {
    services.hooks<CVTMainWindowHooks>().make_reader_pane = reader::make_reader_pane;
}

}  // namespace

std::vector<SubsystemInstall> subsystem_installs() {
    return {{"accounts", accounts::install}, {"content", content::install},   {"sync", sync::install},
            {"actions", actions::install},   {"people", people::install},     {"viewkit", viewkit::install},
            {"reader", install_reader}};
}

}  // namespace vantor
