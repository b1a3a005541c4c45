#include "CVTBoot.h"

#include <filesystem>

#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Files/CVTFileFolderSweep.h"
#include "Store/Model/VantorModel.h"

namespace vantor {

void CVTBoot::boot_data(const std::optional<std::string>& name, std::function<void(bool)> completion) {
    dispatch_global([name, completion = std::move(completion)] {
        std::string store_name = name.value_or("Vantor");
        log_verbose("CVTBoot_data " + store_name);
        const auto& data_path = CVTConfig::shared().app_data_path;
        if (!data_path) {
            completion(false);
            return;
        }
        std::filesystem::path file = std::filesystem::path(*data_path) / (store_name + ".sqlite");
        try {
            auto store = os::ObjectStore::open({file, vantor_model(), vantor_migrations()});
            os::ObjectStore::set_default_store(store);
        } catch (const std::exception& error) {
            log_error(std::string("Failed adding sqlite store with error: ") + error.what());
            completion(false);
            return;
        }
        log_info("Successfully added sqlite store");
        // Nothing writes files before start-up runs: what no record owns now was left by a crash.
        if (const auto& files = CVTConfig::shared().app_file_path) {
            CVTFileFolderSweep::remove_unowned_folders(*os::ObjectStore::default_store(), *files);
        }
        completion(true);
    });
}

}  // namespace vantor
