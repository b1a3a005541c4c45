/*
 * Describes a record of icon lookup state, held as int16 numbers beside the mail address.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

#define CVT_ICON_ATTRIBUTES(X) \
    X(contact, int16)          \
    X(fetched, int16)          \
    X(gmail, int16)            \
    X(gravatar, int16)         \
    X(mail, string)            \
    X(storage, int16)          \
    X(version, int16)

// There are no links: the mail text alone ties the record to an address.
#define CVT_ICON_RELATIONSHIPS(X)

// The avatar lookup state of one address.
class CVTIcon : public CVTBase {
public:
    VANTOR_ENTITY(CVTIcon)
    CVT_ICON_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_ICON_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
