/*
 * Declares a sub-entity of CVTAttachment that adds no fields or links of its own.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTAttachment.h"

namespace vantor {

#define CVT_LOCAL_ATTACHMENT_ATTRIBUTES(X)

// Lists additions only; actions and message are inherited.
#define CVT_LOCAL_ATTACHMENT_RELATIONSHIPS(X)

// An attachment of a local draft.
class CVTLocalAttachment : public CVTAttachment {
public:
    VANTOR_ENTITY(CVTLocalAttachment)
    CVT_LOCAL_ATTACHMENT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_LOCAL_ATTACHMENT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
