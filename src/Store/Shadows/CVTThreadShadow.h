#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVTAccountShadow.h"

namespace vantor {

class CVTThread;

// A snapshot of a thread. Throws data_error missing_thread_id, then missing_account.
class CVTThreadShadow {
public:
    explicit CVTThreadShadow(const CVTThread& thread);

    std::string zguid;
    os::ObjectID thread;
    std::string gmail_thread_id;
    // Filled for an action's threads (CVTThreadUtility::undrafted_message_ids): when the thread holds a draft,
    // the messages a label change of the thread goes to instead.
    std::optional<std::vector<std::string>> undrafted_message_ids;
    std::shared_ptr<CVTAccountShadow> account_shadow;
};

}  // namespace vantor
