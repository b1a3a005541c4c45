/*
 * Defines the address's relationship accessors, with CVTMessage included as a full type.
 */
#include "CVTAddress.h"

#include "CVTMessage.h"

namespace vantor {

#define CVT_CLASS CVTAddress
CVT_ADDRESS_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
