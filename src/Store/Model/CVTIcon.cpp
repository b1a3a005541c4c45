/*
 * Expands the icon record's relationship list, which is empty.
 */
#include "CVTIcon.h"

namespace vantor {

#define CVT_CLASS CVTIcon
CVT_ICON_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
