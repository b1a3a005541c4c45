/*
 * Defines the accessors of the link back to the signature.
 */
#include "CVTSignatureAttachment.h"

#include "CVTSignature.h"

namespace vantor {

#define CVT_CLASS CVTSignatureAttachment
CVT_SIGNATURE_ATTACHMENT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
