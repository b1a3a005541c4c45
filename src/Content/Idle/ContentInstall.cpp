/*
 * Hooks the shared idle manager into start-up; it is looked up when the hook runs.
 */
#include "ContentInstall.h"

#include "CVTIdleManager.h"
#include "Core/Startup/CVTStartupServices.h"

namespace vantor::content {

void install(Services& services) {
    services.hooks<CVTStartupServices>().start_idle_manager = [] { CVTIdleManager::shared()->start(); };
}

}  // namespace vantor::content
