/*
 * Expands the local attachment's own relationship list, which is empty.
 */
#include "CVTLocalAttachment.h"

namespace vantor {

#define CVT_CLASS CVTLocalAttachment
CVT_LOCAL_ATTACHMENT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
