#pragma once
#include <memory>
#include <string>

#include "Core/Config/CVTEnvironment.h"
#include "Platform/ObjectStore/Context.h"

namespace vantor {

class CVTApnToken;

struct CVTApnTokenQueryUtility {
    // The newest stored record of that token for that environment, or nothing.
    static std::shared_ptr<CVTApnToken> fetch_token(const std::string& token, CVTEnvironment environment,
                                                    os::Transaction& transaction);
};

}  // namespace vantor
