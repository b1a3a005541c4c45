#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ObjectStore/Context.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// Compares one page of remote threads (format "minimal") with the store, inside the caller's transaction.
class CVTListSyncThreadUtility {
public:
    CVTListSyncThreadUtility() = delete;

    using Messages = std::vector<std::shared_ptr<CVTMessage>>;
    using UpdatePairs = std::vector<std::pair<std::shared_ptr<CVTMessage>, gmail::Message>>;

    // Takes the folder away from the local messages of the page's id window that the page no longer shows
    // (none in All Mail, which still returns them; nor where a command since `read_began` put the message in
    // the folder, nor a message first stored since then) and tells the roller the date of the page's oldest
    // representative. Throws the store's fetch errors.
    static Messages check_remove_messages(std::uint64_t round, bool load_more, bool full_fetch,
                                          const std::shared_ptr<CVTAccount>& account,
                                          const std::shared_ptr<CVTFolder>& folder,
                                          const std::vector<gmail::Thread>& threads,
                                          CVTListSyncThreadRollerOperationProtocol* roller,
                                          os::Transaction& transaction, os::Date read_began);

    // Brings the labels of the stored copies up to date, with the commands pending or done since the read
    // began at `read_began` kept over Gmail's answer, and answers the messages that are not stored (each id
    // once, newest copy) and every stored pair.
    static std::pair<std::vector<gmail::Message>, UpdatePairs> check_add_update_messages(
        std::uint64_t round, const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTFolder>& folder,
        const std::vector<gmail::Message>& messages, os::Transaction& transaction, os::Date read_began);

    // Stable sort by internalDate, a missing date counting as `missing`.
    static void sort_by_internal_date(std::vector<gmail::Message>& messages, bool descending, std::uint64_t missing);

    // The messages, in order, whose Gmail id is present and not a key of the map.
    static Messages messages_not_in(const Messages& messages, const std::map<std::string, gmail::Message>& remote);

    // The thread's message that stands for it in the folder: the newest carrying the label (the newest at
    // all in All Mail). None when no message qualifies.
    static std::optional<gmail::Message> representative(const gmail::Thread& thread, const std::string& label,
                                                        bool all_mail);
};

}  // namespace vantor
