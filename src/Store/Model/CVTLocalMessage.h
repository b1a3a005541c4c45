/*
 * Describes a draft as a CVTMessage with composer fields and links of its own, and offers
 * local_draft_of to get from a message to its draft. The virtual as_local_draft gives the answer
 * without a cast.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTMessage.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

class CVTAccount;
class CVTAction;
class CVTMessage;
class CVTSignature;

#define CVT_LOCAL_MESSAGE_ATTRIBUTES(X) \
    X(composerStatus, int16)            \
    X(composerStyle, int16, composer_style) \
    X(composerType, int16, composer_type) \
    X(draft_gmailMessageId, string)     \
    X(draft_is_online, int16)           \
    X(sendAndArchive, int16)

// Deleting the sender account only clears sender, as localMessages is nullify in CVTAccount, while
// the inherited account link has cascade on the account's side.
#define CVT_LOCAL_MESSAGE_RELATIONSHIPS(X)                      \
    X(actions_draft, CVTAction, to_many, draft, nullify)        \
    X(replyMessage, CVTMessage, to_one, localMessages, nullify) \
    X(sender, CVTAccount, to_one, localMessages, nullify)       \
    X(signature, CVTSignature, to_one, drafts, nullify)

// A draft being composed in the client.
class CVTLocalMessage : public CVTMessage {
public:
    VANTOR_ENTITY(CVTLocalMessage)
    CVT_LOCAL_MESSAGE_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_LOCAL_MESSAGE_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)

    CVTLocalMessage* as_local_draft() override { return this; }
    const CVTLocalMessage* as_local_draft() const override { return this; }
};

// The message as the draft it is, sharing its ownership; null for any other message.
inline std::shared_ptr<CVTLocalMessage> local_draft_of(const std::shared_ptr<CVTMessage>& message) {
    auto* draft = message ? message->as_local_draft() : nullptr;
    // The aliasing constructor shares the reference count of message, so the result keeps the
    // whole record alive.
    return draft ? std::shared_ptr<CVTLocalMessage>(message, draft) : nullptr;
}

}  // namespace vantor
