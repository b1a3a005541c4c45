#include "CVTMimePartUtility.h"

#include <libetpan/libetpan.h>

#include "Content/Text/AsciiText.h"

namespace vantor {

namespace {
std::string main_type(const mailmime_type* type) {
    if (!type) return {};
    if (type->tp_type == MAILMIME_TYPE_DISCRETE_TYPE) {
        const auto* d = type->tp_data.tp_discrete_type;
        switch (d->dt_type) {
            case MAILMIME_DISCRETE_TYPE_TEXT: return "text";
            case MAILMIME_DISCRETE_TYPE_IMAGE: return "image";
            case MAILMIME_DISCRETE_TYPE_AUDIO: return "audio";
            case MAILMIME_DISCRETE_TYPE_VIDEO: return "video";
            case MAILMIME_DISCRETE_TYPE_APPLICATION: return "application";
            default: return d->dt_extension ? d->dt_extension : "";
        }
    }
    const auto* c = type->tp_data.tp_composite_type;
    switch (c->ct_type) {
        case MAILMIME_COMPOSITE_TYPE_MESSAGE: return "message";
        case MAILMIME_COMPOSITE_TYPE_MULTIPART: return "multipart";
        default: return c->ct_token ? c->ct_token : "";
    }
}
}  // namespace

std::string CVTMimePartUtility::mime_type_of(const mailmime* part) {
    if (!part || !part->mm_content_type) return {};
    const auto* content = part->mm_content_type;
    return lower_ascii(main_type(content->ct_type) + "/" + (content->ct_subtype ? content->ct_subtype : ""));
}

std::vector<mailmime*> CVTMimePartUtility::leaf_parts(mailmime* part, const std::optional<std::string>& mime_type) {
    std::vector<mailmime*> out;
    if (!part || part->mm_type != MAILMIME_MULTIPLE || !part->mm_data.mm_multipart.mm_mp_list) return out;
    std::string wanted = lower_ascii(mime_type.value_or(""));
    for (clistiter* it = clist_begin(part->mm_data.mm_multipart.mm_mp_list); it; it = clist_next(it)) {
        auto* child = static_cast<mailmime*>(clist_content(it));
        if (child->mm_type == MAILMIME_MULTIPLE) {
            auto inner = leaf_parts(child, mime_type);
            out.insert(out.end(), inner.begin(), inner.end());
        } else if (wanted.empty() || (child->mm_content_type && mime_type_of(child) == wanted)) {
            out.push_back(child);
        }
    }
    return out;
}

}  // namespace vantor
