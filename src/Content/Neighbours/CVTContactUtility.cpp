#include "CVTContactUtility.h"

#include <atomic>

#include "Core/Singletons/Log.h"

namespace vantor {

namespace {
std::atomic<CVTContactUtility::Ranker> installed_ranker{nullptr};
}

std::optional<std::vector<std::shared_ptr<CVTContact>>> CVTContactUtility::rank_message(CVTMessage& message,
                                                                                        contact_rank rank,
                                                                                        os::Transaction& transaction) {
    auto ranker = installed_ranker.load();
    if (!ranker) {
        // Said once: every sent or opened message asks.
        static std::atomic_flag warned;
        if (!warned.test_and_set()) log_warn("contact ranking not available: no ranker installed");
        return std::nullopt;
    }
    return ranker(message, rank, transaction);
}

void CVTContactUtility::install_ranker(Ranker ranker) { installed_ranker.store(ranker); }

}  // namespace vantor
