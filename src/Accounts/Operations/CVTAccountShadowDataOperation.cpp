/*
 * Fetches the account again in the caller's transaction and builds the shadow from that record,
 * not from the object held by the operation.
 */
#include "CVTAccountShadowDataOperation.h"

#include "Store/Model/CVTAccount.h"

namespace vantor {

std::shared_ptr<CVTAccountShadow> CVTAccountShadowDataOperation::run(os::Transaction& transaction) {
    if (!account) throw CVTError(data_error::missing_account);
    auto record = transaction.fetch_existing<CVTAccount>(*account);
    if (!record) throw CVTError(data_error::missing_account);
    return std::make_shared<CVTAccountShadow>(*record);
}

}  // namespace vantor
