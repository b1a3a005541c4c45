#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "CVTError.h"
#include "Services.h"

namespace vantor {

// What the main queue does with a block that threw, after it has logged it: the interface shows the failure
// to the user (set by the application at launch; without it the failure is only logged).
struct MainQueueHooks {
    static constexpr std::string_view group_name = "main_queue";
    std::function<void(const CVTError& failure)> show_failure;
    std::vector<HookPresence> hook_presence() const { return {{"show_failure", static_cast<bool>(show_failure)}}; }
};

}  // namespace vantor
