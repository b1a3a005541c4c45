/*
 * Does the store's part of a folder refresh, each operation working inside the transaction it is
 * given. The clearing, the dates and the thread count all select the folder's thread-sort rows
 * through sort_rows_of, so they agree on what the folder shows. The date step hands on its result
 * twice, as its value and through the shared folder_shadow.
 */
#include "FolderPlanDataOperations.h"

#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThreadSort.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {


namespace {

os::FetchRequest sort_rows_of(const os::ObjectID& folder) {
    return os::fetch_of<CVTThreadSort>().where(CVTThreadSort::k_folder == folder);
}

}  // namespace

std::int64_t CVTResyncFolderDataOperation::run(os::Transaction& transaction) {
    if (!folder_shadow) return 0;
    auto folder = transaction.edit<CVTFolder>(folder_shadow->folder);
    if (!folder) return 0;
    // Counted before the clearing, as the rows are what the clearing takes away: a folder showing
    // 340 threads returns 340.
    auto shown = transaction.count(sort_rows_of(folder_shadow->folder));
    CVTFolderUtility::clear_folder(folder, transaction);
    return shown;
}

CVTMessageDateRange CVTListMaxMinMessageDateFolderDataOperation::run(os::Transaction& transaction) {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    auto folder = transaction.edit<CVTFolder>(folder_shadow->folder);
    if (!folder) throw CVTError(data_error::missing_folder);

    // Writing an unchanged value would still touch the record and wake the folder list's monitors.
    auto write_if_changed = [&](std::optional<os::Date> value, auto getter, auto setter) {
        if ((folder.get()->*getter)() != value) (folder.get()->*setter)(value);
    };
    // Gmail's total decides, not the local rows: at 0 both dates are cleared even if rows are
    // still there.
    if (folder->gmailMessagesTotal() != 0) {
        auto rows = sort_rows_of(folder_shadow->folder);
        auto newest = transaction.max(rows, CVTThreadSort::k_internal_date.path());
        write_if_changed(newest ? newest->as_date() : std::nullopt, &CVTFolder::max_message_date,
                         &CVTFolder::set_max_message_date);
        if (folder->max_message_date()) {
            auto oldest = transaction.min(rows, CVTThreadSort::k_internal_date.path());
            write_if_changed(oldest ? oldest->as_date() : std::nullopt, &CVTFolder::min_message_date,
                             &CVTFolder::set_min_message_date);
        }
    } else {
        write_if_changed(std::nullopt, &CVTFolder::max_message_date, &CVTFolder::set_max_message_date);
        write_if_changed(std::nullopt, &CVTFolder::min_message_date, &CVTFolder::set_min_message_date);
    }
    // Read back from the record after the writes, so the shadow and the store hold the same dates.
    folder_shadow->max_message_date = folder->max_message_date();
    folder_shadow->min_message_date = folder->min_message_date();
    return {folder_shadow->max_message_date, folder_shadow->min_message_date};
}

bool CVTListHistoryMessageFolderDataOperation::run(os::Transaction& transaction) {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    auto folder = transaction.edit<CVTFolder>(folder_shadow->folder);
    if (!folder) throw CVTError(data_error::missing_folder);
    // Only a listing that was fed in and is empty stops here; one that was not fed lets the update
    // go on.
    if (listed && listed->empty()) return false;
    auto stored = transaction.max(os::fetch_of<CVTMessage>().where(CVTMessage::k_folders == folder_shadow->folder),
                                  CVTMessage::k_historyId.path());
    // Zero stands for no known history id and is not written to a folder that has none.
    std::uint64_t newest = stored ? stored->as_uint().value_or(0) : 0;
    if (refresh_info_result) newest = std::max(newest, refresh_info_result->max_history);
    auto current = folder->gmailHistoryId();
    // With 950 as the newest among the messages and 980 from the listing, a folder at 900 moves to
    // 980, while one at 1000 stays.
    if ((!current && newest != 0) || (current && *current < newest)) folder->set_gmailHistoryId(newest);
    return true;
}

std::pair<std::int64_t, std::int64_t> folder_thread_message_counts(const os::ObjectID& folder,
                                                                   os::Transaction& transaction) {
    auto record = transaction.fetch_existing<CVTFolder>(folder);
    // A folder that is gone counts as empty and does not fail the plan.
    if (!record) return {0, 0};
    return {transaction.count(sort_rows_of(folder)), static_cast<std::int64_t>(record->messages_count())};
}

}  // namespace vantor
