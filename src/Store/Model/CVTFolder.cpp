/*
 * Defines the folder's relationship accessors, with the five related classes as full types.
 */
#include "CVTFolder.h"

#include "CVTAccount.h"
#include "CVTAction.h"
#include "CVTMessage.h"
#include "CVTThread.h"
#include "CVTThreadSort.h"

namespace vantor {

#define CVT_CLASS CVTFolder
CVT_FOLDER_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
