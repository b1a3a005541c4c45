#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CVTMessageShadow.h"
#include "Platform/Google/Resources/GmailMessage.h"

namespace vantor {

class CVTAttachment;

// A snapshot of an attachment with the path of its file. Throws the path's error, then data_error
// missing_message, the message shadow's error, then missing_attachmentid (only when it is not downloaded:
// an attachment written from data that came with its message has no id).
class CVTAttachmentShadow {
public:
    explicit CVTAttachmentShadow(const CVTAttachment& attachment);

    std::string zguid;
    std::string name;  // "Unknow" when the attachment has none
    std::string path;
    std::int16_t is_image = 0;
    std::int16_t event_invite = 0;
    os::ObjectID attachment;
    std::string attachment_id;
    std::shared_ptr<CVTMessageShadow> message;
    std::int16_t downloaded = 0;
    std::int16_t external = 0;
    std::optional<gmail::MessagePartBody> part_body;  // the Gmail message-part body, set by whoever has it
};

}  // namespace vantor
