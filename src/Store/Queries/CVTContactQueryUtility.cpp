#include "CVTContactQueryUtility.h"

#include "Store/Model/CVTContact.h"

namespace vantor {

using os::key;

os::FetchRequest CVTContactQueryUtility::contacts_search_clauses(const std::string& text,
                                                                std::optional<std::int64_t> limit) {
    auto request = os::fetch_of<CVTContact>();
    if (!text.empty()) {
        request.where(key("mail").contains(text, os::folded) || key("fullName").contains(text, os::folded));
    } else {
        request.where(key("mail") == std::string());
    }
    request.order_by("rank", false);
    request.batch_size = 20;
    if (limit) request.limit = *limit;
    return request;
}

}  // namespace vantor
