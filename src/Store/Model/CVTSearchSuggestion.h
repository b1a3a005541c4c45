/*
 * Describes a stored suggestion that carries its own title, type, date and position and points at
 * one message.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

class CVTMessage;

#define CVT_SEARCH_SUGGESTION_ATTRIBUTES(X) \
    X(date, date)                           \
    X(search_index, int64)                  \
    X(suggestion_type, int16)               \
    X(title, string)

// This side of the one-to-one pair keeps the column. Under nullify, deleting a suggestion clears
// the link and leaves the message stored.
#define CVT_SEARCH_SUGGESTION_RELATIONSHIPS(X)                         \
    X(message, CVTMessage, to_one_holding, search_suggestion, nullify)

// One suggestion of a suggestion search, made from a found message.
class CVTSearchSuggestion : public CVTBase {
public:
    VANTOR_ENTITY(CVTSearchSuggestion)
    CVT_SEARCH_SUGGESTION_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_SEARCH_SUGGESTION_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
