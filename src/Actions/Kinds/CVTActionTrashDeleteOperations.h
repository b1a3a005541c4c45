#pragma once
#include <memory>
#include <vector>

#include "Actions/Kinds/CVTActionRemovedGenericCompleteDataOperation.h"
#include "Actions/Run/CVTActionGenericOperation.h"

namespace vantor {

class CVTMessage;

// Threads or messages to the trash: one Gmail batch, then every message in the Trash folder alone, then the
// counters of the Trash and of the folder acted from.
class CVTActionTrashOperation : public CVTActionGenericOperation {
public:
    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

class CVTActionTrashCompleteDataOperation : public CVTActionRemovedGenericCompleteDataOperation {
public:
    void complete_action(CVTAction& action, os::Transaction& transaction) override;
};

// Threads or messages deleted for good: one Gmail batch, then the messages deleted from the store.
class CVTActionDeleteOperation : public CVTActionGenericOperation {
public:
    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

class CVTActionDeleteCompleteOperation : public CVTActionRemovedGenericCompleteDataOperation {
public:
    void complete_action(CVTAction& action, os::Transaction& transaction) override;
};

void move_messages_to_trash(const std::vector<std::shared_ptr<CVTMessage>>& messages,
                            const std::shared_ptr<CVTFolder>& trash, const CVTActionShadow& shadow,
                            os::Transaction& transaction);

}  // namespace vantor
