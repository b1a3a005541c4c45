#include "CVTContactUtility.h"

#include <atomic>

namespace vantor {

namespace {
std::atomic<CVTContactUtility::Ranker> installed_ranker{nullptr};
}

std::optional<std::vector<std::shared_ptr<CVTContact>>> CVTContactUtility::rank_message(CVTMessage& message,
                                                                                        contact_rank rank,
                                                                                        os::Transaction& transaction) {
    auto ranker = installed_ranker.load();
    if (!ranker) return std::nullopt;
    return ranker(message, rank, transaction);
}

void CVTContactUtility::install_ranker(Ranker ranker) { installed_ranker.store(ranker); }

}  // namespace vantor
