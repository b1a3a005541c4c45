// An image attachment that finished downloading, put beside the page it shows in: what the page is told.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace vantor {

class CVTAttachmentShadow;

// The values of the page's "cvt_set_attachment" call: ids in page form, the file's safe name beside the page
// and the relative URL the page points the attachment's element at.
struct PageAttachment {
    std::string message_guid;
    std::string attach_guid;
    std::string name;
    std::string src;
};

// Copies the downloaded image next to the page under its safe name; none when the file is not there (the page
// keeps its placeholder).
std::optional<PageAttachment> set_page_attachment(const CVTAttachmentShadow& attachment,
                                                  const std::filesystem::path& page_folder);

}  // namespace vantor
