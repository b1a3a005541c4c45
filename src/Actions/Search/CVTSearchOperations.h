#pragma once
#include <cstdint>
#include <optional>

#include "Content/Parsing/CVTSearchInfo.h"
#include "Core/Operations/CVTBaseOperation.h"
#include "Core/Operations/CVTDataOperation.h"

namespace vantor {

// One search of the main window: saves its text, then refreshes the search's folder with it, one after the
// other. Fails with missing_search_info or missing_folder.
class CVTSearchOperation : public CVTBaseOperation {
public:
    std::optional<CVTSearchInfo> search_info;
    void execute() override;
};

// Removes what a search left in the store (its suggestions, threads and marks); the result is how many
// records it deleted or changed. Fails with missing_search_index.
class CVTCleanSearchDataOperation : public CVTDataOperation<std::int64_t> {
public:
    bool wipe_all = false;
    std::optional<std::int64_t> search_index;
    std::int64_t run(os::Transaction& transaction) override;
};

// Keeps the search's text among the saved searches. Fails with missing_search_info.
class CVTCreateSavedSearchDataOperation : public CVTDataOperation<bool> {
public:
    std::optional<CVTSearchInfo> search_info;
    bool run(os::Transaction& transaction) override;
};

}  // namespace vantor
