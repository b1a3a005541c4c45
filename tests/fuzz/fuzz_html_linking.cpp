// A received HTML body: its images linked to inline attachments, the search for a shown file and its texts.
#include "Content/Mime/CVTMimeUtility.h"
#include "FuzzInput.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = HtmlDocument::parse(fuzz::text(data, size));
    if (!document) return 0;
    document->text();
    document->plain_text();
    CVTMimeUtility::find_attachment(*document, "/files/a b/photo.png");
    std::vector<CVTMimeAttachment> list(3);
    list[0].content_id = "photo@cid";
    list[0].file_name = "photo.png";
    list[0].file_path = "/files/a b/photo.png";
    list[1].content_id = "logo";
    list[1].file_name = "logo.gif";
    list[1].file_path = "/sig/logo.gif";
    list[2].file_name = "no-id.png";
    try {
        // What was written is read again, as the next save of a draft does.
        auto again = HtmlDocument::parse(CVTMimeUtility::link_attachments_to_html(*document, list));
        if (again) again->images();
    } catch (const CVTError&) {
    }
    return 0;
}
