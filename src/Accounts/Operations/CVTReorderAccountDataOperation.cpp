/*
 * Renumbers accounts from 0 without gaps, either a given list or the result of a query. Null and
 * deleted entries are dropped before numbering: A, a deleted one and C become A = 0, C = 1.
 */
#include "CVTReorderAccountDataOperation.h"

#include <limits>

#include "Store/Model/CVTAccount.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

bool CVTReorderAccountDataOperation::run(os::Transaction& transaction) {
    std::vector<std::shared_ptr<CVTAccount>> records;
    if (accounts) {
        for (auto& account : *accounts) {
            if (!account) continue;
            if (auto record = transaction.edit<CVTAccount>(account->object_id())) records.push_back(std::move(record));
        }
    } else {
        records = transaction.fetch_all<CVTAccount>(
            CVTAccountQueryUtility::accounts_query({.aliases = account_aliases::excluded}));
    }
    // The highest order is 32767, so 32768 records still fit. Checked before the first write.
    if (records.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()) + 1) {
        throw CVTError(operation_error::invalid_input);
    }
    int order = 0;
    for (auto& record : records) {
        auto value = static_cast<std::int16_t>(order++);
        // Unchanged records are not written.
        if (record->order() != value) record->set_order(value);
    }
    return true;
}

}  // namespace vantor
