#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Core/Errors/CVTError.h"

namespace vantor {

// Opens the local store at launch.
struct CVTBoot {
    // Opens (creating or migrating) "<name>.sqlite" in the configuration's data folder on a global queue and
    // makes it the default store; name absent means "Vantor". Calls completion exactly once, on a background
    // thread: with nothing once the store is open, with the failure when there is no data folder (FileSystem
    // domain) or the store failed to open (Store domain, the store's code: "Failed adding sqlite store with
    // error: " and the error is logged). A store that fails is left as it is.
    static void boot_data(const std::optional<std::string>& name, std::function<void(std::optional<CVTError>)> completion);
    // The store's file in the configuration's data folder; empty before the folder exists.
    static std::filesystem::path store_file(const std::optional<std::string>& name);
};

}  // namespace vantor
