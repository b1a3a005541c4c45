/*
 * Defines the link accessors of a sort row, with its linked classes complete.
 */
#include "CVTThreadSort.h"

#include "CVTFolder.h"
#include "CVTMessage.h"
#include "CVTThread.h"

namespace vantor {

#define CVT_CLASS CVTThreadSort
CVT_THREAD_SORT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
