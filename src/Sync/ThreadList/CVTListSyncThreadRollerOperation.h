#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Google/Resources/GmailPages.h"
#include "Platform/ObjectStore/Value.h"
#include "Store/Shadows/CVTFolderShadow.h"
#include "Sync/Support/CVTListRollerOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadResultInfo.h"

namespace vantor {

class CVTMessage;

// Walks the folder's thread listing one page operation after another, and tells when the walk has gone far
// enough; the pages' store steps report the date of the oldest thread they saw through it.
class CVTListSyncThreadRollerOperation : public CVTListRollerOperation<std::shared_ptr<CVTMessage>, gmail::ThreadPage>,
                                         public CVTListSyncThreadRollerOperationProtocol {
public:
    std::shared_ptr<CVTFolderShadow> folder_shadow;
    bool load_more = false;
    bool resync = false;
    bool reuse_unchanged_threads = true;

    Page make_operation(const std::optional<std::string>& page_token) override;
    bool reached_max() override;

    std::optional<os::Date> last_seen_date() const override;
    void set_last_seen_date(std::optional<os::Date> date) override;

private:
    mutable std::mutex date_mutex_;
    std::optional<os::Date> last_seen_date_;
};

}  // namespace vantor
