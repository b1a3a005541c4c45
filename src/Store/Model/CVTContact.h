#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

#define CVT_CONTACT_ATTRIBUTES(X) \
    X(addressType, int16)         \
    X(firstName, string)          \
    X(fullName, string)           \
    X(group, boolean)             \
    X(identifier, string)         \
    X(lastName, string)           \
    X(mail, string)               \
    X(photoLink, string)          \
    X(provider, string)           \
    X(rank, int32)                \
    X(uniqueContactId, string)

#define CVT_CONTACT_RELATIONSHIPS(X)                \
    X(contacts, CVTContact, to_many, none, nullify)

// A person known from the address book or from mail activity.
class CVTContact : public CVTBase {
public:
    VANTOR_ENTITY(CVTContact)
    CVT_CONTACT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_CONTACT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
