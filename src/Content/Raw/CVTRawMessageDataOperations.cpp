#include "CVTRawMessageDataOperations.h"

#include "CVTRawMessageUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

std::shared_ptr<CVTThread> CVTRawMessageDataOperation::run(os::Transaction& transaction) {
    if (!path) throw CVTError(path_error::invalid_path);
    auto record = account ? transaction.fetch_existing<CVTAccount>(account) : nullptr;
    if (!record) throw CVTError(data_error::missing_account);
    auto raw = reads_tnef() ? CVTRawMessageUtility::parse_tnef(*path) : CVTRawMessageUtility::parse_eml(*path);
    if (!raw) throw raw.error();
    // The raw message's temporary files go with it once the records hold their own copies.
    return CVTRawMessageUtility::create_temp_message(**raw, record, transaction);
}

}  // namespace vantor
