/*
 * Copies an attachment's fields, its file path and a full shadow of its message, which in turn
 * carries the account and thread. The constructor either completes or throws, so an existing
 * shadow has a message.
 */
#include "CVTAttachmentShadow.h"

#include "Core/Errors/CVTError.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Platform/Foundation/Localization.h"
#include "Store/Files/SafeFileName.h"

namespace vantor {

CVTAttachmentShadow::CVTAttachmentShadow(const CVTAttachment& record)
    : zguid(record.zguid().value_or("")),
      name(record.name() ? *record.name() : translated_file_name(N_("Unknow"))),
      attachment(record.object_id()) {
    path = CVTPathUtility::attachment_path(record);
    is_image = record.is_image();
    event_invite = record.event_invite();
    downloaded = record.downloaded();
    external = record.external();
    auto owner = record.message();
    if (!owner) throw CVTError(data_error::missing_message);
    message = std::make_shared<CVTMessageShadow>(*owner);
    // An attachment whose data came with its message has no id, and needs none: its file is written.
    auto id = record.gmailAttachmentId();
    // With downloaded 0 and no id this throws; with downloaded 1 and no id the shadow is built
    // with an empty attachment_id.
    if (!id && downloaded != 1) throw CVTError(data_error::missing_attachmentid);
    attachment_id = id.value_or("");
}

}  // namespace vantor
