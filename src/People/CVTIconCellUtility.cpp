#include "CVTIconCellUtility.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor {

void CVTIconCellUtility::load_message_icon(const std::shared_ptr<CVTMessage>&, bool, bool,
                                           std::function<void(std::optional<std::filesystem::path>, bool)> completion) {
    log_verbose("avatar not available: no avatar sources");
    if (completion) main_queue::async([completion = std::move(completion)] { completion(std::nullopt, true); });
}

}  // namespace vantor
