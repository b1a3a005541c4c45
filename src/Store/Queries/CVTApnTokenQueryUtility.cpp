#include "CVTApnTokenQueryUtility.h"

#include "Store/Model/CVTApnToken.h"

namespace vantor {

std::shared_ptr<CVTApnToken> CVTApnTokenQueryUtility::fetch_token(const std::string& token, CVTEnvironment environment,
                                                                 os::Transaction& transaction) {
    return transaction.fetch_one<CVTApnToken>(
        os::fetch_of<CVTApnToken>()
            .where(os::key("token") == token && os::key("environment") == std::string(text_value(environment)))
            .order_by("date", false));
}

}  // namespace vantor
