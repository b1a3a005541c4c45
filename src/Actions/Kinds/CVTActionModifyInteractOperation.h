#pragma once
#include <memory>

#include "Actions/Kinds/CVTActionRemovedGenericCompleteDataOperation.h"
#include "Actions/Run/CVTActionGenericOperation.h"

namespace vantor {

class CVTMessage;

// Every label change (archive, read, unread, star, unstar, spam, not spam, labels, move): one Gmail batch of
// modify calls, then the same change in the store, then the counters of the folders involved.
class CVTActionModifyInteractOperation : public CVTActionGenericOperation {
public:
    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

class CVTActionModifyInteractCompleteDataOperation : public CVTActionRemovedGenericCompleteDataOperation {
public:
    void complete_action(CVTAction& action, os::Transaction& transaction) override;
};

// One message gains and loses folders as the action says; a draft that loses the Drafts folder, or a message
// left without folders, is brought up to date with its thread.
void apply_modify_to_message(const std::shared_ptr<CVTMessage>& message, const CVTActionShadow& shadow,
                             const std::vector<std::shared_ptr<CVTFolder>>& add,
                             const std::vector<std::shared_ptr<CVTFolder>>& remove, os::Transaction& transaction);

// The messages the action's items stand for: the messages by id, or every message of the threads by id
// except drafts marked deleted.
std::vector<std::shared_ptr<CVTMessage>> action_messages(const CVTActionShadow& shadow, const CVTAccount& account,
                                                         bool message_mode, os::Transaction& transaction);

}  // namespace vantor
