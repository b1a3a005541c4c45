/*
 * Applies the edited details of an account to its record. Name and picture are independent: an
 * unset one leaves the stored value alone. When a picture is written, the cached avatar is dropped
 * after the commit, so a transaction that fails leaves the cache untouched.
 */
#include "CVTUpdateAccountDataOperation.h"

#include <algorithm>

#include "Accounts/Services/CVTAccountsHooks.h"
#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Store/Model/CVTAccount.h"

namespace vantor {

bool CVTUpdateAccountDataOperation::is_png(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Strictly longer than the eight signature bytes, so a bare signature is refused; the size
    // test also keeps std::equal within the buffer.
    return bytes.size() > sizeof(signature) && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

bool CVTUpdateAccountDataOperation::run(os::Transaction& transaction) {
    if (!bag || !bag->account) throw CVTError(data_error::missing_account);
    auto record = transaction.edit<CVTAccount>(bag->account->object_id());
    if (!record) throw CVTError(data_error::missing_account);
    if (bag->name) record->set_name(*bag->name);
    if (bag->image && is_png(*bag->image)) {
        record->set_imageData(*bag->image);
        // The avatar cache is told once the new picture is certain.
        if (auto mail = record->mail()) {
            // Computed now and captured by value, so the callback does not need the record.
            std::string key = CVTAccountUtility::avatar_cache_key(*mail);
            transaction.after_commit([key] {
                auto& hooks = CVTAccountsHooks::shared();
                if (hooks.remove_cached_image) hooks.remove_cached_image(key);
            });
        }
    }
    return true;
}

}  // namespace vantor
