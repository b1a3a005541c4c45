/*
 * Describes a local attachment that belongs to a signature; all its attributes are inherited, and
 * the one link is its own.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTLocalAttachment.h"

namespace vantor {

class CVTSignature;

#define CVT_SIGNATURE_ATTACHMENT_ATTRIBUTES(X)

// The other end of signature_attachments: deleting an attachment leaves the signature, while
// deleting the signature cascades here.
#define CVT_SIGNATURE_ATTACHMENT_RELATIONSHIPS(X)                      \
    X(signature, CVTSignature, to_one, signature_attachments, nullify)

// An inline image of a signature.
class CVTSignatureAttachment : public CVTLocalAttachment {
public:
    VANTOR_ENTITY(CVTSignatureAttachment)
    CVT_SIGNATURE_ATTACHMENT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_SIGNATURE_ATTACHMENT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
