#include "CVTContactUtility.h"

#include <atomic>

#include "Core/Singletons/Log.h"
#include "Platform/Foundation/Services.h"

namespace vantor {

namespace {
// The ranker a higher layer installs in the services.
struct ContactRanker {
    static constexpr std::string_view group_name = "contact_ranker";
    std::atomic<CVTContactUtility::Ranker> ranker{nullptr};
    std::atomic_flag warned;  // that there is no ranker: said once, every sent or opened message asks
    std::vector<HookPresence> hook_presence() const { return {{"ranker", ranker.load() != nullptr}}; }
};
}  // namespace

std::optional<std::vector<std::shared_ptr<CVTContact>>> CVTContactUtility::rank_message(CVTMessage& message,
                                                                                        contact_rank rank,
                                                                                        os::Transaction& transaction) {
    auto& installed = Services::current().hooks<ContactRanker>();
    auto ranker = installed.ranker.load();
    if (!ranker) {
        if (!installed.warned.test_and_set()) log_warn("contact ranking not available: no ranker installed");
        return std::nullopt;
    }
    return ranker(message, rank, transaction);
}

void CVTContactUtility::install_ranker(Ranker ranker) { Services::current().hooks<ContactRanker>().ranker.store(ranker); }

}  // namespace vantor
