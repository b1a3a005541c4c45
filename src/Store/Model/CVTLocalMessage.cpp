/*
 * Defines the relationship accessors that a draft adds to those of CVTMessage.
 */
#include "CVTLocalMessage.h"

#include "CVTAccount.h"
#include "CVTAction.h"
#include "CVTMessage.h"
#include "CVTSignature.h"

namespace vantor {

#define CVT_CLASS CVTLocalMessage
CVT_LOCAL_MESSAGE_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
