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
    X(uniqueContactId, string)    \
    X(foldedMail, string)         \
    X(foldedFullName, string)

#define CVT_CONTACT_RELATIONSHIPS(X)                \
    X(contacts, CVTContact, to_many, none, nullify)

// A person known from the address book or from mail activity.
class CVTContact : public CVTBase {
public:
    VANTOR_ENTITY(CVTContact)
    CVT_CONTACT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_CONTACT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)

    // Keeps `foldedMail` and `foldedFullName` (the mail and full name without case or accents, which
    // suggestions search) in step with the mail and full name, whoever wrote them.
    void will_save() override;
};

}  // namespace vantor
