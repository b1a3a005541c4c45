#pragma once
#include <filesystem>
#include <memory>

#include "Core/Config/CVTConfig.h"
#include "Platform/Foundation/Services.h"
#include "Platform/Foundation/TokenStore.h"
#include "Platform/ObjectStore/ObjectStore.h"
#include "Store/Model/VantorModel.h"
#include "TempHome.h"

namespace vantor::test {

// A private home with the application's folder tree and a fresh store, installed as the default store, and
// the test's own services (current while it runs) with tokens kept in memory. Given a file, the store is that
// file instead (another process's store, left where it is).
struct StoreTestEnvironment {
    ScopedServices services;
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    TempHome home;
    std::shared_ptr<os::ObjectStore> store;

    StoreTestEnvironment() : StoreTestEnvironment(std::filesystem::path()) {}
    explicit StoreTestEnvironment(const std::filesystem::path& file) {
        services->hooks<TokenStoreHooks>().object = tokens;
        CVTConfig::shared().reset();
        CVTConfig::shared().create_folder_tree(app_support_folder_name);
        store = os::ObjectStore::open({file.empty() ? database_file() : file, vantor_model(), vantor_migrations()});
        os::ObjectStore::set_default_store(store);
    }
    ~StoreTestEnvironment() {
        os::ObjectStore::set_default_store(nullptr);
        if (store) store->close();
        CVTConfig::shared().reset();
    }
    std::filesystem::path database_file() const {
        return std::filesystem::path(*CVTConfig::shared().app_data_path) / "VantorOSX.sqlite";
    }
    std::filesystem::path files() const { return *CVTConfig::shared().app_file_path; }

    template <class F>
    auto write(F&& body) {
        return store->perform_and_wait(std::forward<F>(body));
    }
};

}  // namespace vantor::test
