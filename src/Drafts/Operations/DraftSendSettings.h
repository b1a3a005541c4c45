#pragma once
#include <atomic>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Services.h"

namespace vantor {

// How long a send waits before it goes, the time in which the user can still stop it. Tests shorten it.
struct DraftSendSettings {
    static constexpr std::string_view group_name = "draft_send";
    std::atomic<double> send_delay_seconds{5.0};

    std::vector<HookPresence> hook_presence() const { return {}; }
};

}  // namespace vantor
