#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Services.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

// Where a test that kills the process mid-run stops it. Nothing in the application sets these.
struct CVTActionRunHooks {
    static constexpr std::string_view group_name = "action_run";
    // The group of the current services.
    static CVTActionRunHooks& shared();

    // After an action's closing step has committed the store changes and the outcome of its run.
    std::function<void(const CVTActionShadow& shadow)> outcome_stored;

    // None is required.
    std::vector<HookPresence> hook_presence() const { return {}; }
};

}  // namespace vantor
