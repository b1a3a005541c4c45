/*
 * Describes an attachment record: what the mail says about the part, flags kept as int16 numbers,
 * and links to its message and to the actions on it. CVTLocalAttachment derives from it and adds
 * no fields.
 */
#pragma once
#include <memory>
#include <vector>

#include "CVTBase.h"
#include "Store/Enumerations/RecordEnumerations.h"

namespace vantor {

class CVTAction;
class CVTMessage;

// event_invite holds calendar_action values, the same enumeration as attachment_calendar_action in
// CVTAction.
#define CVT_ATTACHMENT_ATTRIBUTES(X)     \
    X(content_disposition, string)       \
    X(content_transfer_encoding, string) \
    X(content_type, string)              \
    X(contentId, string)                 \
    X(date, date)                        \
    X(downloaded, int16)                 \
    X(event_invite, int16, calendar_action) \
    X(external, int16)                   \
    X(gmailAttachmentId, string)         \
    X(image_h, int32)                    \
    X(image_w, int32)                    \
    X(is_calendar, int16)                \
    X(is_image, int16)                   \
    X(is_local, int16)                   \
    X(is_pdf, int16)                     \
    X(is_signature, int16)               \
    X(is_temp, int16)                    \
    X(mime, int16)                       \
    X(name, string)                      \
    X(size, int64)                       \
    X(uti, string)

// The attachments link in CVTMessage cascades, so deleting a message deletes its attachments,
// while deleting an attachment only clears the link on the message. Actions outlive the attachment
// with action_attachment cleared.
#define CVT_ATTACHMENT_RELATIONSHIPS(X)                        \
    X(actions, CVTAction, to_many, action_attachment, nullify) \
    X(message, CVTMessage, to_one, attachments, nullify)

// One attachment or inline part of a message.
class CVTAttachment : public CVTBase {
public:
    VANTOR_ENTITY(CVTAttachment)
    CVT_ATTACHMENT_ATTRIBUTES(CVT_ACCESSORS_ATTRIBUTE)
    CVT_ATTACHMENT_RELATIONSHIPS(CVT_ACCESSORS_RELATIONSHIP)
};

}  // namespace vantor
