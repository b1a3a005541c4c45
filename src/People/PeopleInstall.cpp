#include "PeopleInstall.h"

#include "Accounts/Services/CVTAccountsHooks.h"
#include "CVTIconManager.h"
#include "CVTImageManager.h"
#include "Core/Startup/CVTStartupServices.h"

namespace vantor::people {

void install(Services& services) {
    auto& startup = services.hooks<CVTStartupServices>();
    startup.activate_icon_manager = [](const std::string& icons_path) {
        auto& icons = CVTIconManager::shared();
        icons.set_icon_path(icons_path);
        icons.create_icon_folders();
        icons.active = true;
    };
    startup.make_contact_import_step = [] { return std::make_shared<CVTContactImportOperation>(); };
    services.hooks<CVTAccountsHooks>().remove_cached_image = [](const std::string& key) {
        CVTImageManager::shared().remove(key);
    };
}

}  // namespace vantor::people
