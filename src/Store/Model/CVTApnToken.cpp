/*
 * Expands the token record's relationship list, which is empty.
 */
#include "CVTApnToken.h"

namespace vantor {

#define CVT_CLASS CVTApnToken
CVT_APN_TOKEN_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
