/*
 * Describes a stored signature with separate HTML and plain text forms, tied to one account, to
 * the drafts that use it and to its own attachments.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"

namespace vantor {

class CVTAccount;
class CVTLocalMessage;
class CVTSignatureAttachment;

#define CVT_SIGNATURE_ATTRIBUTES(X) \
    X(date, date)                   \
    X(signDefault, int16)           \
    X(signGmail, int16)             \
    X(signHtml, string)             \
    X(signIdentifier, string)       \
    X(signText, string)

// Only the attachments go with a deleted signature, by cascade. The account and the drafts stay
// and just lose their link to it.
#define CVT_SIGNATURE_RELATIONSHIPS(X)                                            \
    X(account, CVTAccount, to_one, signatures, nullify)                           \
    X(drafts, CVTLocalMessage, to_many, signature, nullify)                       \
    X(signature_attachments, CVTSignatureAttachment, to_many, signature, cascade)

// A signature of an account.
class CVTSignature : public CVTBase {
public:
    VANTOR_ENTITY(CVTSignature)
    CVT_SIGNATURE_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_SIGNATURE_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
