/*
 * Describes a mailbox record and its links to the messages that name it, one link for each header
 * role.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

class CVTMessage;

#define CVT_ADDRESS_ATTRIBUTES(X) \
    X(addressType, int16)         \
    X(firstName, string)          \
    X(fullName, string)           \
    X(lastName, string)           \
    X(mail, string)               \
    X(uniqueAddressId, string)

// CVTMessage holds from as to_one and the other four as to_many, yet this side is to_many
// throughout because messages share an address. With nullify on both sides, deleting a message
// leaves its addresses in place.
#define CVT_ADDRESS_RELATIONSHIPS(X)                         \
    X(messageBcc, CVTMessage, to_many, bcc, nullify)         \
    X(messageCc, CVTMessage, to_many, cc, nullify)           \
    X(messageFrom, CVTMessage, to_many, from, nullify)       \
    X(messageReplyTo, CVTMessage, to_many, replyTo, nullify) \
    X(messageTo, CVTMessage, to_many, to, nullify)

// One mailbox as written in headers, shared by every message that uses it.
class CVTAddress : public CVTBase {
public:
    VANTOR_ENTITY(CVTAddress)
    CVT_ADDRESS_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_ADDRESS_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
