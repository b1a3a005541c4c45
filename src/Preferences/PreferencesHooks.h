#pragma once
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

// What the panes take from the subsystems beside them.
struct PreferencesHooks {
    static constexpr std::string_view group_name = "preferences";
    static PreferencesHooks& shared() { return Services::current().hooks<PreferencesHooks>(); }

    // The avatar manager's reset: empties the avatar folders, records and caches, then calls back (from any
    // thread) with its error, if any.
    std::function<void(std::function<void(std::optional<CVTError>)>)> reset_icons;

    std::vector<HookPresence> hook_presence() const { return {{"reset_icons", bool(reset_icons)}}; }
};

}  // namespace vantor
