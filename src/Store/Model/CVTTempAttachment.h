#pragma once
#include <memory>
#include <vector>

#include "CVTAttachment.h"

namespace vantor {

#define CVT_TEMP_ATTACHMENT_ATTRIBUTES(X)

#define CVT_TEMP_ATTACHMENT_RELATIONSHIPS(X)

// An attachment of a temporary message or a dropped file.
class CVTTempAttachment : public CVTAttachment {
public:
    VANTOR_ENTITY(CVTTempAttachment)
    CVT_TEMP_ATTACHMENT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_TEMP_ATTACHMENT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
