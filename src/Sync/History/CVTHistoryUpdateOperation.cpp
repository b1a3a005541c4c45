/*
 * Works out a folder's new history id inside the caller's transaction and stores it when it is
 * larger than the stored one. The candidates are the id from a history step and the largest id
 * among the messages; a missing candidate counts as 0.
 */
#include "CVTHistoryUpdateOperation.h"

#include <algorithm>
#include <chrono>

#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"

namespace vantor {

namespace {
std::optional<std::uint64_t> largest_history_id(const std::vector<std::shared_ptr<CVTMessage>>& messages) {
    std::optional<std::uint64_t> largest;
    for (const auto& message : messages) {
        if (auto id = message->historyId()) largest = std::max(largest.value_or(0), *id);
    }
    return largest;
}
}  // namespace

std::uint64_t CVTHistoryUpdateOperation::run(os::Transaction& transaction) {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);

    std::optional<std::uint64_t> given;
    if (history_info) given = history_info->history_id;

    std::optional<std::uint64_t> largest;
    auto folder = transaction.edit<CVTFolder>(folder_shadow->folder);
    // When messages were fed in but none is found in the store, largest stays empty; the query
    // over the folder's messages is not run instead.
    if (added_messages && !added_messages->empty()) {
        std::vector<std::shared_ptr<CVTMessage>> stored;
        for (const auto& message : *added_messages) {
            // Messages are looked up again in this transaction; null entries and records not found
            // are skipped.
            if (auto record = message ? transaction.fetch_existing<CVTMessage>(message->object_id()) : nullptr) {
                stored.push_back(std::move(record));
            }
        }
        largest = largest_history_id(stored);
    } else if (folder) {
        auto value = transaction.max(os::fetch_of<CVTMessage>().where(CVTMessage::k_folders == folder),
                                     CVTMessage::k_historyId.path());
        if (value) largest = value->as_uint();
    }
    if (!folder) throw CVTError(data_error::missing_folder);

    auto target = std::max(given.value_or(0), largest.value_or(0));
    auto stored_id = folder->gmailHistoryId().value_or(0);
    // With given 120 and largest 150, a stored 140 is raised to 150, while a stored 200 stays and
    // is returned.
    if (stored_id < target) {
        folder->set_gmailHistoryId(target);
    } else {
        target = stored_id;
    }
    folder->set_lastUpdate(std::chrono::system_clock::now());
    return target;
}

}  // namespace vantor
