/*
 * Describes a stored search text with its date, linked to no other entity; the table rows yield
 * the accessors, query keys and model columns alike.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

#define CVT_SAVED_SEARCH_ATTRIBUTES(X) \
    X(date, date)                      \
    X(search, string)

#define CVT_SAVED_SEARCH_RELATIONSHIPS(X)

// A saved search text.
class CVTSavedSearch : public CVTBase {
public:
    VANTOR_ENTITY(CVTSavedSearch)
    CVT_SAVED_SEARCH_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_SAVED_SEARCH_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
