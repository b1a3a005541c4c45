/*
 * Copies an attachment's name, Content-ID and path beside its optional MIME part, so that linking
 * can compare them with image sources.
 */
#include "CVTMimeAttachment.h"

#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAttachment.h"

namespace vantor {

CVTMimeAttachment CVTMimeAttachment::init_with_attachment(std::shared_ptr<CVTAttachment> attachment,
                                                          std::shared_ptr<const MimePart> part) {
    CVTMimeAttachment made;
    made.mime_attach = std::move(part);
    made.content_id = attachment->contentId();
    made.file_name = attachment->name();
    made.file_path = CVTPathUtility::attachment_path(*attachment);
    // Moved last: the lines above still read through this pointer, which must not be null.
    made.cvt_attach = std::move(attachment);
    return made;
}

}  // namespace vantor
