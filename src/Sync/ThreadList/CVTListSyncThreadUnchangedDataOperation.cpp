/*
 * Splits a thread listing into stored copies that can stand in for a fetch and the ids that still
 * need one. Each listed id enters the listing order whichever way it goes, so the two groups can
 * be merged back later. Without a listing the selection stays empty.
 */
#include "CVTListSyncThreadUnchangedDataOperation.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Sync/ThreadList/PageRecords.h"
#include "Sync/ThreadList/StoredThreads.h"

namespace vantor {

CVTListSyncThreadSelection CVTListSyncThreadUnchangedDataOperation::run(os::Transaction& transaction) {
    CVTListSyncThreadSelection selection;
    if (!listing) return selection;
    std::vector<std::pair<std::string, std::uint64_t>> listed;  // id, history id (0: none)
    for (const auto& thread : listing->threads) {
        selection.listing_order.push_back(thread.id.text);
        listed.emplace_back(thread.id.text, thread.history_id ? thread.history_id->value : 0);
    }
    if (reuse_unchanged_threads && folder_shadow && !listed.empty()) {
        // Both lookups throw when their record is missing, so they run only when reuse is wanted
        // and something was listed.
        auto folder = page_folder(transaction, folder_shadow);
        auto account = page_account(transaction, folder_shadow);
        auto stored = StoredThreads::unchanged_threads(*account, *folder, listed, transaction);
        for (auto& thread : stored) selection.unchanged_threads.push_back(std::move(thread));
    }
    std::set<std::string> reused;
    for (const auto& thread : selection.unchanged_threads) reused.insert(thread.id.text);
    // Going through the listing again, not the set, keeps the ids to fetch in listing order.
    for (const auto& [id, history] : listed) {
        if (!reused.contains(id)) selection.thread_ids.push_back(id);
    }
    return selection;
}

}  // namespace vantor
