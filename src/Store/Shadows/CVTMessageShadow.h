#pragma once
#include <memory>
#include <string>

#include "CVTAccountShadow.h"
#include "CVTThreadShadow.h"

namespace vantor {

class CVTMessage;

// A snapshot of a message (or of one of its sub-entities). Throws data_error missing_messageid, then
// missing_account, then missing_thread, then the thread shadow's error.
class CVTMessageShadow {
public:
    explicit CVTMessageShadow(const CVTMessage& message);
    virtual ~CVTMessageShadow() = default;

    std::string zguid;
    os::ObjectID message;
    std::string gmail_message_id;
    std::shared_ptr<CVTAccountShadow> account;
    std::shared_ptr<CVTThreadShadow> thread;

protected:
    struct deferred_t {};
    // For snapshots that check their own fields before the message's: fill later with load_message.
    explicit CVTMessageShadow(deferred_t) {}
    void load_message(const CVTMessage& message);
};

}  // namespace vantor
