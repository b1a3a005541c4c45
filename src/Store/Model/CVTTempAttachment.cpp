/*
 * Expands an empty relationship table, so no accessor definition comes out of it.
 */
#include "CVTTempAttachment.h"

namespace vantor {

#define CVT_CLASS CVTTempAttachment
CVT_TEMP_ATTACHMENT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
