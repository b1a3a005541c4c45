#include "CVTBoot.h"

#include <cerrno>
#include <filesystem>

#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/Foundation/ThreadPool.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Platform/ObjectStore/StoreError.h"
#include "Store/Files/CVTFileFolderSweep.h"
#include "Store/Model/VantorModel.h"

namespace vantor {

std::filesystem::path CVTBoot::store_file(const std::optional<std::string>& name) {
    const auto& data_path = CVTConfig::shared().app_data_path;
    if (!data_path) return {};
    return std::filesystem::path(*data_path) / (name.value_or("Vantor") + ".sqlite");
}

void CVTBoot::boot_data(const std::optional<std::string>& name, std::function<void(std::optional<CVTError>)> completion) {
    // Folders written from here on may belong to records not yet committed: the sweep leaves them.
    auto boot_start = std::filesystem::file_time_type::clock::now();
    dispatch_global([name, completion = std::move(completion), boot_start] {
        std::string store_name = name.value_or("Vantor");
        log_verbose("CVTBoot_data " + store_name);
        std::filesystem::path file = store_file(name);
        if (file.empty()) {
            completion(CVTError::platform(error_domain::file, ENOENT, "there is no data folder"));
            return;
        }
        try {
            auto store = os::ObjectStore::open({file, vantor_model(), vantor_migrations()});
            os::ObjectStore::set_default_store(store);
        } catch (const os::StoreError& error) {
            log_error(std::string("Failed adding sqlite store with error: ") + error.what());
            completion(CVTError::platform(error_domain::store, error.code(), error.what()));
            return;
        } catch (const std::exception& error) {
            log_error(std::string("Failed adding sqlite store with error: ") + error.what());
            completion(CVTError::platform(error_domain::store, 0, error.what()));
            return;
        }
        log_info("Successfully added sqlite store");
        // Folders from before the launch that no record owns were left by a crash; start-up does not wait
        // for the sweep (taken before completion: the caller may change both once it runs).
        auto files = CVTConfig::shared().app_file_path;
        auto store = os::ObjectStore::default_store();
        completion(std::nullopt);
        if (files) CVTFileFolderSweep::remove_unowned_folders(*store, *files, boot_start);
    });
}

}  // namespace vantor
