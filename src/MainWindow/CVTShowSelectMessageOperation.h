#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// Shows the message of a clicked new-mail notification: finds it (by zguid, else by Gmail message id within
// the account of the given mail), then on the main queue selects its account and, 400 ms later, its thread.
// A message that is gone, has no thread or account, belongs to a disabled account or is not in the Inbox
// changes nothing.
class CVTShowSelectMessageOperation : public CVTDataOperation<std::optional<os::ObjectID>> {
public:
    CVTShowSelectMessageOperation();

    std::optional<std::string> zguid_message;
    std::optional<std::string> gmail_message_id;
    std::optional<std::string> gmail_message_mail;
    std::chrono::milliseconds thread_delay{400};

    std::optional<os::ObjectID> run(os::Transaction& transaction) override;

private:
    static void select_on_main(const os::ObjectID& message, std::chrono::milliseconds thread_delay);
    static void select_thread(const os::ObjectID& thread);
};

}  // namespace vantor
