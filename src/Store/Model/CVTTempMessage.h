#pragma once
#include <memory>
#include <vector>

#include "CVTMessage.h"

namespace vantor {

#define CVT_TEMP_MESSAGE_ATTRIBUTES(X)

#define CVT_TEMP_MESSAGE_RELATIONSHIPS(X)

// A message built from a message file opened for display.
class CVTTempMessage : public CVTMessage {
public:
    VANTOR_ENTITY(CVTTempMessage)
    CVT_TEMP_MESSAGE_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_TEMP_MESSAGE_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
