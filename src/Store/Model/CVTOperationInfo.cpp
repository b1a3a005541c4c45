/*
 * Expands an empty relationship table, so no accessor definition comes out of it.
 */
#include "CVTOperationInfo.h"

namespace vantor {

#define CVT_CLASS CVTOperationInfo
CVT_OPERATION_INFO_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
