#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

class CVTMessage;

#define CVT_MESSAGE_ID_ATTRIBUTES(X) \
    X(messageId, string)

#define CVT_MESSAGE_ID_RELATIONSHIPS(X)                             \
    X(inReplyToMessages, CVTMessage, to_many, inReplyTo, nullify)   \
    X(messages, CVTMessage, to_many, messageId, nullify)            \
    X(referencesMessages, CVTMessage, to_many, references, nullify)

// One RFC 822 Message-ID value, shared by every message that carries or cites it.
class CVTMessageId : public CVTBase {
public:
    VANTOR_ENTITY(CVTMessageId)
    CVT_MESSAGE_ID_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_MESSAGE_ID_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)

    // One of the messages whose Message-ID this is (the first stored), or nothing.
    std::shared_ptr<CVTMessage> message() const;
};

}  // namespace vantor
