#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

#define CVT_OPERATION_INFO_ATTRIBUTES(X)

#define CVT_OPERATION_INFO_RELATIONSHIPS(X)

// Kept in the model; holds nothing.
class CVTOperationInfo : public CVTBase {
public:
    VANTOR_ENTITY(CVTOperationInfo)
    CVT_OPERATION_INFO_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_OPERATION_INFO_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
