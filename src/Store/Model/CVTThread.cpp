/*
 * Defines the link accessors of a thread, with the five linked classes complete.
 */
#include "CVTThread.h"

#include "CVTAccount.h"
#include "CVTAction.h"
#include "CVTFolder.h"
#include "CVTMessage.h"
#include "CVTThreadSort.h"

namespace vantor {

#define CVT_CLASS CVTThread
CVT_THREAD_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
