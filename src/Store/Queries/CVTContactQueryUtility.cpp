#include "CVTContactQueryUtility.h"

#include "Store/Model/CVTContact.h"

namespace vantor {

os::FetchRequest CVTContactQueryUtility::contacts_search_clauses(const std::string& text,
                                                                std::optional<std::int64_t> limit) {
    auto request = os::fetch_of<CVTContact>();
    if (!text.empty()) {
        request.where(CVTContact::k_mail.contains(text, os::folded) || CVTContact::k_fullName.contains(text, os::folded));
    } else {
        request.where(CVTContact::k_mail == std::string());
    }
    request.order_by(CVTContact::k_rank, false);
    request.batch_size = 20;
    if (limit) request.limit = *limit;
    return request;
}

}  // namespace vantor
