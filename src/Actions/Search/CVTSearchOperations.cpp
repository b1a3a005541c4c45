/*
 * Runs a search and its clean-up as operations. The search checks its input, then hands one child
 * the text to save and another a refresh of the folder; the two data operations do their store
 * work inside the transaction given to run(), through the query and saved-search utilities.
 */
#include "CVTSearchOperations.h"

#include "CVTSearchQueryUtility.h"
#include "Sync/Refresh/CVTMultiRefreshFolderOperation.h"

namespace vantor {

void CVTSearchOperation::execute() {
    if (!search_info) throw CVTError(data_error::missing_search_info);
    if (!search_info->folder) throw CVTError(data_error::missing_folder);
    auto save = make_op<CVTCreateSavedSearchDataOperation>();
    save->search_info = search_info;
    auto refresh = make_op<CVTMultiRefreshFolderOperation>();
    auto search = std::make_shared<const CVTSearchInfo>(*search_info);
    refresh->multiple_refresh_info =
        CVTMultipleRefreshInfo::init(search->folder, std::nullopt, nullptr, search, false, false);
    run_children({save, refresh}, chain_mode::op_none);
}

std::int64_t CVTCleanSearchDataOperation::run(os::Transaction& transaction) {
    if (!search_index) throw CVTError(data_error::missing_search_index);
    auto suggestions = CVTSearchQueryUtility::delete_search_suggestions(transaction);
    // Must precede reset_search_marks: threads are chosen for deletion by the same marks that the
    // reset sets to 0, so the other order would find none.
    auto threads = CVTSearchQueryUtility::delete_search_threads(*search_index, wipe_all, transaction);
    auto marks = CVTSearchQueryUtility::reset_search_marks(*search_index, wipe_all, transaction);
    std::int64_t total = 0;
    // Adds in two steps, each checked, so a sum beyond 64 bits throws instead of wrapping.
    if (__builtin_add_overflow(suggestions, threads, &total) || __builtin_add_overflow(total, marks, &total)) {
        throw CVTError(operation_error::invalid_input);
    }
    return total;
}

bool CVTCreateSavedSearchDataOperation::run(os::Transaction& transaction) {
    if (!search_info) throw CVTError(data_error::missing_search_info);
    // The typed text, not the suggestion's.
    const auto& text = search_info->search_string;
    // A search without text is a success with nothing saved.
    if (!text || text->empty()) return true;
    CVTSavedSearchUtility::find_or_create_saved_search(*text, transaction);
    CVTSavedSearchUtility::trim_saved_searches(transaction);
    return true;
}

}  // namespace vantor
