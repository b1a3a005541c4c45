#pragma once
// Stand-ins for the plan's list steps until thread-list synchronisation and the search roller are built: they
// fail with a "not available" error so that no refresh reports a success it did not have.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/Value.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/CVTSearchInfo.h"

namespace vantor {

class UnavailableListSyncThreadOperation : public CVTBaseOperation {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool load_more = false;
    bool resync = false;
    void execute() override {
        throw CVTError::platform("Sync", 0, "thread-list synchronisation is not available yet");
    }
};

class UnavailableSearchRollerOperation : public CVTBaseOperation {
public:
    std::uint64_t max_results = 0;
    std::uint64_t max_gmail_fetch_results = 0;
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<os::Date> olderThanDate;
    std::shared_ptr<const CVTSearchInfo> search_info;
    std::optional<std::string> label_id;
    bool load_more = false;
    void execute() override { throw CVTError::platform("Sync", 0, "search listing is not available yet"); }
};

}  // namespace vantor
