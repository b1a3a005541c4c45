/*
 * Defines the attachment's relationship accessors, with CVTAction and CVTMessage as full types.
 */
#include "CVTAttachment.h"

#include "CVTAction.h"
#include "CVTMessage.h"

namespace vantor {

#define CVT_CLASS CVTAttachment
CVT_ATTACHMENT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
