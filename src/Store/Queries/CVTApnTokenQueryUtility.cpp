/*
 * Looks up a stored token record by exact token text and environment.
 */
#include "CVTApnTokenQueryUtility.h"

#include "Store/Model/CVTApnToken.h"

namespace vantor {

// Several records may match; sorting by date descending puts the newest first for fetch_one. The
// environment is compared in its text form.
std::shared_ptr<CVTApnToken> CVTApnTokenQueryUtility::fetch_token(const std::string& token, CVTEnvironment environment,
                                                                 os::Transaction& transaction) {
    return transaction.fetch_one<CVTApnToken>(
        os::fetch_of<CVTApnToken>()
            .where(CVTApnToken::k_token == token &&
                   CVTApnToken::k_environment == std::string(text_value(environment)))
            .order_by(CVTApnToken::k_date, false));
}

}  // namespace vantor
