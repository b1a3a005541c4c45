/*
 * Describes a record that holds a token text with its environment and date.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

#define CVT_APN_TOKEN_ATTRIBUTES(X) \
    X(date, date)                   \
    X(environment, string)          \
    X(token, string)

// Empty, but needed: the class body and CVTApnToken.cpp both expand it.
#define CVT_APN_TOKEN_RELATIONSHIPS(X)

// A remote-notification token of the device.
class CVTApnToken : public CVTBase {
public:
    VANTOR_ENTITY(CVTApnToken)
    CVT_APN_TOKEN_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_APN_TOKEN_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
