/*
 * Expands an empty relationship table, so no accessor definition comes out of it.
 */
#include "CVTTempMessage.h"

namespace vantor {

#define CVT_CLASS CVTTempMessage
CVT_TEMP_MESSAGE_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
