#include "CVTContact.h"

namespace vantor {

#define CVT_CLASS CVTContact
CVT_CONTACT_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
