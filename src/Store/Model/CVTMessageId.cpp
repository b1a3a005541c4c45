/*
 * Generates the relationship accessors of CVTMessageId from its table and picks one message for
 * the id.
 */
#include "CVTMessageId.h"

#include "CVTMessage.h"


namespace vantor {

#define CVT_CLASS CVTMessageId
CVT_MESSAGE_ID_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS


std::shared_ptr<CVTMessage> CVTMessageId::message() const {
    auto all = messages();
    return all.empty() ? nullptr : all.front();
}

}  // namespace vantor
