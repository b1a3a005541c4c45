#include "CVTCleanFolderlessMessagesActionDataOperation.h"

#include <chrono>

#include "Store/Model/CVTAction.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

bool CVTCleanFolderlessMessagesActionDataOperation::run(os::Transaction& transaction) {
    auto day_ago = os::Value(std::chrono::system_clock::now() - std::chrono::seconds(86400));
    os::FetchRequest threads(CVTThread::entity_name);
    threads.where(os::Key("folders").count() == 0 && os::Key("updateDate") <= day_ago).limited_to(limit);
    for (auto& thread : transaction.fetch(threads)) transaction.remove(thread);

    os::FetchRequest actions(CVTAction::entity_name);
    actions.where(os::Key("action_has_parent") == os::Value(std::int64_t{0}) && os::Key("updateDate") <= day_ago)
        .limited_to(limit);
    for (auto& action : transaction.fetch(actions)) transaction.remove(action);
    return true;
}

}  // namespace vantor
