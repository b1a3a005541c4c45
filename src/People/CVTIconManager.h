#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"

namespace vantor {

// The avatar manager: start-up gives it the icons folder and activates it once its folders exist.
class CVTIconManager {
public:
    static CVTIconManager& shared();

    void set_icon_path(std::string path);
    std::optional<std::string> icon_path() const;
    // The five avatar folders (contacts, Gravatar, Gmail, storage service, person) under the icons folder.
    std::vector<std::string> icon_folders() const;
    void create_icon_folders();
    std::atomic<bool> active{false};

private:
    mutable std::mutex mutex_;
    std::optional<std::string> icon_path_;
};

// The empty-inbox pictures: their index and their cache folder.
class CVTInboxVantorImageManager {
public:
    static CVTInboxVantorImageManager& shared();
    void load_index();
    void create_cache_folder();
    std::optional<std::string> cache_folder() const { return cache_folder_; }

private:
    std::optional<std::string> cache_folder_;
};

// Imports the address book into the contacts. Linux has no system address book the client reads yet: the
// import finds nothing to add.
class CVTContactImportOperation : public CVTBaseOperation {
public:
    void execute() override { finish(); }
};

}  // namespace vantor
