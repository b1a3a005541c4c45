/*
 * Fills two service hooks: the preview presenter, through its own install, and the accounts'
 * show_error, which forwards to CVTErrorUtility.
 */
#include "ViewKitInstall.h"

#include "Accounts/Services/CVTAccountsHooks.h"
#include "AttachmentPreviewWindow.h"
#include "Core/ui/CVTErrorUtility.h"

namespace vantor::viewkit {

void install(Services& services) {
    AttachmentPreviewWindow::install(services);
    services.hooks<CVTAccountsHooks>().show_error = [](const CVTError& error) { CVTErrorUtility::show_error(error); };
}

}  // namespace vantor::viewkit
