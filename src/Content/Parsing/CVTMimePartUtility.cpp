/*
 * Names a libetpan content type as lower-case text and flattens a tree of parts into its leaves.
 * The two jobs share no state: one reads libetpan's parsed structures and copies the names into a
 * new string, the other walks our own tree and hands out shared pointers to the same parts.
 */
#include "CVTMimePartUtility.h"

#include <libetpan/libetpan.h>

#include "Content/Parsing/MimeMessage.h"
#include "Core/Utilities/AsciiText.h"

namespace vantor {

namespace {
std::string main_type(const mailmime_type* type) {
    if (type->tp_type == MAILMIME_TYPE_DISCRETE_TYPE && type->tp_data.tp_discrete_type) {
        const auto* d = type->tp_data.tp_discrete_type;
        switch (d->dt_type) {
            case MAILMIME_DISCRETE_TYPE_TEXT: return "text";
            case MAILMIME_DISCRETE_TYPE_IMAGE: return "image";
            case MAILMIME_DISCRETE_TYPE_AUDIO: return "audio";
            case MAILMIME_DISCRETE_TYPE_VIDEO: return "video";
            case MAILMIME_DISCRETE_TYPE_APPLICATION: return "application";
            // An extension type carries its name in the token; without one the result is empty,
            // and mime_type_of then gives a text that starts with the slash.
            default: return d->dt_extension ? d->dt_extension : "";
        }
    }
    if (type->tp_type == MAILMIME_TYPE_COMPOSITE_TYPE && type->tp_data.tp_composite_type) {
        const auto* c = type->tp_data.tp_composite_type;
        switch (c->ct_type) {
            case MAILMIME_COMPOSITE_TYPE_MESSAGE: return "message";
            case MAILMIME_COMPOSITE_TYPE_MULTIPART: return "multipart";
            default: return c->ct_token ? c->ct_token : "";
        }
    }
    return {};
}
}  // namespace

std::string CVTMimePartUtility::mime_type_of(const mailmime_content* content) {
    if (!content || !content->ct_type) return {};
    return lower_ascii(main_type(content->ct_type) + "/" + (content->ct_subtype ? content->ct_subtype : ""));
}

std::vector<std::shared_ptr<MimePart>> CVTMimePartUtility::leaf_parts(const MimePart& part) {
    std::vector<std::shared_ptr<MimePart>> out;
    // A root that is a single part gives nothing, so the caller must take that part itself.
    if (!part.is_multipart) return out;
    for (const auto& child : part.parts) {
        if (!child) continue;
        if (child->is_multipart) {
            auto inner = leaf_parts(*child);
            out.insert(out.end(), inner.begin(), inner.end());
        } else {
            out.push_back(child);
        }
    }
    return out;
}

}  // namespace vantor
