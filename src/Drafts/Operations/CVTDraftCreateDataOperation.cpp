/*
 * Has CVTDraftUtility make the draft from composer_info; a null result becomes cannot_create_draft
 * in the base class's execute.
 */
#include "CVTDraftCreateDataOperation.h"

namespace vantor {

std::shared_ptr<CVTLocalMessage> CVTDraftCreateDataOperation::run(os::Transaction& transaction) {
    if (!composer_info) throw CVTError(draft_error::missing_composer_info);
    return CVTDraftUtility::create_local_draft(*composer_info, transaction);
}

}  // namespace vantor
