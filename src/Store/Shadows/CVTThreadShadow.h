#pragma once
#include <memory>
#include <string>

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
    std::shared_ptr<CVTAccountShadow> account_shadow;
};

}  // namespace vantor
