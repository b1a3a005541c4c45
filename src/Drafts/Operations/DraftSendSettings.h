#pragma once
#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Services.h"

namespace vantor {

// How long a send waits before it goes, the time in which the user can still stop it, and the largest message
// Gmail takes (35 MB), the bound of the editor's text read into a draft. Tests shorten both.
struct DraftSendSettings {
    static constexpr std::string_view group_name = "draft_send";
    std::atomic<double> send_delay_seconds{5.0};
    std::atomic<std::size_t> message_limit_bytes{35'000'000};

    std::vector<HookPresence> hook_presence() const { return {}; }
};

}  // namespace vantor
