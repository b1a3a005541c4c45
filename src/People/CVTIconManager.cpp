#include "CVTIconManager.h"

#include <filesystem>

#include "Core/Config/CVTConfig.h"
#include "Core/Singletons/Log.h"
#include "Platform/System/Paths.h"
#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

namespace fs = std::filesystem;

CVTIconManager& CVTIconManager::shared() {
    return shared_object<CVTIconManager>();
}

void CVTIconManager::set_icon_path(std::string path) {
    std::lock_guard lock(mutex_);
    icon_path_ = std::move(path);
}

std::optional<std::string> CVTIconManager::icon_path() const {
    std::lock_guard lock(mutex_);
    return icon_path_;
}

std::vector<std::string> CVTIconManager::icon_folders() const {
    auto root = icon_path();
    if (!root) return {};
    std::vector<std::string> folders;
    for (const char* name : {"Contacts", "Gravatar", "Gmail", "Storage", "Person"}) {
        folders.push_back((fs::path(*root) / name).string());
    }
    return folders;
}

void CVTIconManager::create_icon_folders() {
    for (const auto& folder : icon_folders()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) log_error("create_icon_folders " + ec.message());
    }
}

CVTInboxVantorImageManager& CVTInboxVantorImageManager::shared() {
    return shared_object<CVTInboxVantorImageManager>();
}

void CVTInboxVantorImageManager::load_index() {
    // The pictures and their index ship with the avatars and empty-inbox pictures; until then there is none.
}

void CVTInboxVantorImageManager::create_cache_folder() {
    auto app_path = CVTConfig::shared().app_path;
    if (!app_path) return;
    fs::path folder = fs::path(*app_path) / "InboxImages";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        log_error("create_cache_folder " + ec.message());
        return;
    }
    cache_folder_ = folder.string();
}

}  // namespace vantor
