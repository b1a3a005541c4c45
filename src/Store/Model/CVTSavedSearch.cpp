/*
 * Expands an empty relationship table, so no accessor definition comes out of it.
 */
#include "CVTSavedSearch.h"

namespace vantor {

#define CVT_CLASS CVTSavedSearch
CVT_SAVED_SEARCH_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
