#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/ObjectStore/FetchRequest.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// The message list: one CVTThreadSort row per thread of the selected folder, newest first.
struct CVTThreadSortQueryUtility {
    // The selection is the account manager's (records of the main context); a search is given by its index.
    // Nothing without an account or a folder.
    static std::optional<os::Predicate> thread_sorts_predicate(const std::shared_ptr<CVTAccount>& account,
                                                               const std::shared_ptr<CVTFolder>& folder,
                                                               std::optional<std::int64_t> search_index);
    // The list monitor's request: the filter above (no row without a selection), date descending, batches of 20 with the
    // thread, its messages, the row's message and its sender read along.
    static os::FetchRequest thread_sorts_clauses(const std::shared_ptr<CVTAccount>& account,
                                                 const std::shared_ptr<CVTFolder>& folder,
                                                 std::optional<std::int64_t> search_index);
};

}  // namespace vantor
