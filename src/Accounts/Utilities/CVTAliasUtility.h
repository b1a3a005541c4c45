#pragma once
#include <memory>
#include <string>

#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

class CVTAccount;
class CVTAlias;

struct CVTAliasUtility {
    // A new alias of the owner in the transaction, with the owner's state and type and its folders on disk;
    // the folder creation's error is thrown.
    static std::shared_ptr<CVTAlias> create_alias(const std::string& mail, const std::shared_ptr<CVTAccount>& owner,
                                                  os::Transaction& transaction);
};

}  // namespace vantor
