#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTContact;
class CVTMessage;

enum class contact_rank { rank_trash, rank_open, rank_star, rank_sent };

// Contact ranking belongs to the contacts subsystem, which is not here yet: until it installs a ranker,
// rank_message answers "not available" (nothing) and ranks nobody.
struct CVTContactUtility {
    using Ranker = std::vector<std::shared_ptr<CVTContact>> (*)(CVTMessage&, contact_rank, os::Transaction&);

    static std::optional<std::vector<std::shared_ptr<CVTContact>>> rank_message(CVTMessage& message, contact_rank rank,
                                                                                os::Transaction& transaction);
    static void install_ranker(Ranker ranker);
};

}  // namespace vantor
