#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "Core/Operations/CVTDataOperation.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Messages/CVTHistoryInfo.h"
#include "Sync/Messages/GmailMessageLists.h"

namespace vantor {

// Raises the folder's history id, after the steps of a chain that added messages (fed in), to the largest of the id a
// history step took in and the ids of the added messages (else of the folder's messages). The id never goes
// down; lastUpdate is set either way. Value: the folder's history id after the step.
class CVTHistoryUpdateOperation : public CVTDataOperation<std::uint64_t> {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    std::optional<CVTMessageList> added_messages;
    // The id a history step took in, when one ran before.
    std::optional<CVTHistoryInfo> history_info;

    std::uint64_t run(os::Transaction& transaction) override;
};

}  // namespace vantor
