/*
 * Defines the link accessors of a signature, with the three linked classes complete.
 */
#include "CVTSignature.h"

#include "CVTAccount.h"
#include "CVTLocalMessage.h"
#include "CVTSignatureAttachment.h"

namespace vantor {

#define CVT_CLASS CVTSignature
CVT_SIGNATURE_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
