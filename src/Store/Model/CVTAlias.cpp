#include "CVTAlias.h"

#include "CVTAccount.h"

namespace vantor {

#define CVT_CLASS CVTAlias
CVT_ALIAS_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
