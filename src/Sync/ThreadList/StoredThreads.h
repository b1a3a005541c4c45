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

// The stored copies of threads that spare Gmail's quota: a thread's history id is recorded once the store
// holds exactly what Gmail showed of it (every message stored, labels applied, no local change pending), and
// while the listed history id equals the recorded one the stored copy stands for the thread in the page.
class StoredThreads {
public:
    StoredThreads() = delete;

    // The listed threads (id, history id) whose stored copy can stand for them, in listing order, as Gmail
    // would give them in format "minimal": ids, label ids of the messages' folders, internal dates.
    static std::vector<gmail::Thread> unchanged_threads(const CVTAccount& account, const CVTFolder& folder,
                                                        const std::vector<std::pair<std::string, std::uint64_t>>& listed,
                                                        os::Transaction& transaction);

    // The stored copies of the threads whatever their history id: what stands for a thread Gmail could not
    // give, so that the page leaves it as it was. Threads the store does not hold give nothing.
    static std::vector<gmail::Thread> stored_copies(const CVTAccount& account, const std::vector<std::string>& ids,
                                                    os::Transaction& transaction);

    // The fetched and the stored threads in the order the listing gave; threads the order does not name follow.
    static std::vector<gmail::Thread> in_listing_order(const std::vector<gmail::Thread>& fetched,
                                                       const std::vector<gmail::Thread>& unchanged,
                                                       const std::vector<std::string>& order);

    // After a page's comparison: records the history id of each fetched thread the store now mirrors, and
    // answers the threads that wait for new messages to be downloaded.
    static std::map<std::string, CVTListSyncThreadResultInfo::AwaitingThread> record_history(
        const CVTAccount& account, const std::vector<gmail::Thread>& fetched,
        const std::vector<gmail::Message>& to_add, os::Transaction& transaction);

    // After the download: records the waiting threads whose messages are now all stored.
    static bool record_history_after_download(
        const CVTAccount& account, const std::map<std::string, CVTListSyncThreadResultInfo::AwaitingThread>& threads,
        os::Transaction& transaction);
};

}  // namespace vantor
