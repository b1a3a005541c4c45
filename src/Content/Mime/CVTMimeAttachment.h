#pragma once
#include <memory>
#include <optional>
#include <string>

#include "MimeMessageBuilder.h"

namespace vantor {

class CVTAttachment;

// An attachment prepared for a message and for linking HTML images to it. Made only to link HTML, it has no
// MIME part.
class CVTMimeAttachment {
public:
    std::shared_ptr<const MimePart> mime_attach;
    std::shared_ptr<CVTAttachment> cvt_attach;
    std::optional<std::string> content_id;
    std::optional<std::string> file_name;
    std::optional<std::string> file_path;

    // Throws the errors of CVTPathUtility::attachment_path.
    static CVTMimeAttachment init_with_attachment(std::shared_ptr<CVTAttachment> attachment,
                                                  std::shared_ptr<const MimePart> part = nullptr);
};

}  // namespace vantor
