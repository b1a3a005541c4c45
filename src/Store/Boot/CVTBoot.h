#pragma once
#include <functional>
#include <optional>
#include <string>

namespace vantor {

// Opens the local store at launch.
struct CVTBoot {
    // Opens (creating or migrating) "<name>.sqlite" in the configuration's data folder on a global queue and
    // makes it the default store; name absent means "Vantor". Calls completion exactly once, on a background
    // thread: true once the store is open, false when there is no data folder or the store failed to open
    // ("Failed adding sqlite store with error: " and the error is logged).
    static void boot_data(const std::optional<std::string>& name, std::function<void(bool)> completion);
};

}  // namespace vantor
