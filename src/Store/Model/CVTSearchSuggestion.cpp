/*
 * Defines the accessors of the link to the message, with CVTMessage complete.
 */
#include "CVTSearchSuggestion.h"

#include "CVTMessage.h"

namespace vantor {

#define CVT_CLASS CVTSearchSuggestion
CVT_SEARCH_SUGGESTION_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS

}  // namespace vantor
