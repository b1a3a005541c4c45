#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Errors/CVTError.h"
#include "Platform/Google/Resources/GmailMailbox.h"
#include "Platform/ObjectStore/Value.h"

namespace vantor {

class CVTMessage;

// The comparison of one page of remote threads with the store.
struct CVTListSyncThreadResultInfo {
    struct AwaitingThread {
        std::uint64_t history_id = 0;
        std::vector<std::string> message_ids;
    };

    std::vector<gmail::Message> to_add;  // not stored yet; each id once
    std::vector<std::pair<std::shared_ptr<CVTMessage>, gmail::Message>> to_update;
    std::vector<std::shared_ptr<CVTMessage>> to_remove;
    std::vector<std::string> to_check_thread_ids;
    // Threads whose new messages are being downloaded: their history id is recorded once every one of those
    // messages is stored, so that a thread whose download failed is fetched again next time.
    std::map<std::string, AwaitingThread> threads_awaiting_messages;
    // Why some listed threads could not be fetched: they were kept as they were, and once the page's work is
    // stored the page fails with this.
    std::optional<CVTError> unfetched;
};

// What the pages and store steps see of their roller: held weakly, so a page never keeps its roller alive.
class CVTListSyncThreadRollerOperationProtocol {
public:
    virtual ~CVTListSyncThreadRollerOperationProtocol() = default;
    virtual std::optional<os::Date> last_seen_date() const = 0;
    virtual void set_last_seen_date(std::optional<os::Date> date) = 0;
};

}  // namespace vantor
