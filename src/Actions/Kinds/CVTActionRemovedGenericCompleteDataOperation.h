#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"
#include "Platform/Google/BatchResult.h"

namespace vantor {

class CVTAccount;
class CVTFolder;

// The closing step of the modify, trash and delete actions: it checks Gmail's batch answer before the store
// repeats the change, and when the action gives up for good it shows again the rows its creation hid.
class CVTActionRemovedGenericCompleteDataOperation : public CVTActionGenericCompleteDataOperation {
public:
    // The Gmail step's answer.
    std::optional<BatchResult> batch_result;
    // True when the record's items are messages.
    bool message_mode = false;

    // A call whose answer never came, or that Gmail answered with a server error or a rate limit, may not have
    // been carried out (or was carried out unseen): the record keeps its rounds, its rows stay hidden, and the
    // retry round settles it. A delete run again looks at Gmail before it sends.
    bool alone_runs_again_after(const std::vector<CVTError>& errors) const override;
    CVTActionResult produce_action_result(const std::shared_ptr<CVTActionShadow>& shadow, bool cancelled,
                                          const std::optional<std::vector<CVTError>>& errors,
                                          os::Transaction& transaction) override;

    // No answer: missing_action. Any item that failed with a code other than 404 fails the action with its
    // error (items Gmail no longer has are ignored). Then the account, re-fetched: missing_account of data_error.
    std::shared_ptr<CVTAccount> check_batch_result(const CVTActionShadow& shadow, os::Transaction& transaction) const;
    // When the action will not run again (done, or failed for good), the rows it hid come back.
    static void reset_thread_for_action_last_error(const CVTActionShadow& shadow,
                                                   const std::optional<std::vector<CVTError>>& errors,
                                                   os::Transaction& transaction);
};

// The account's folders whose Gmail label is one of the ids, in id order.
std::vector<std::shared_ptr<CVTFolder>> folders_with_label_ids(const std::vector<std::string>& ids, const CVTAccount& account);

}  // namespace vantor
