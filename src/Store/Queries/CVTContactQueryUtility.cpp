#include "CVTContactQueryUtility.h"

#include "Platform/ObjectStore/Fold.h"
#include "Store/Model/CVTContact.h"

namespace vantor {

os::FetchRequest CVTContactQueryUtility::contacts_search_clauses(const std::string& text,
                                                                std::optional<std::int64_t> limit) {
    auto request = os::fetch_of<CVTContact>();
    if (!text.empty()) {
        // The stored folded copies compare as they are: no row is folded while the user types.
        auto folded = os::fold_text(text);
        request.where(CVTContact::k_foldedMail.contains(folded) || CVTContact::k_foldedFullName.contains(folded));
    } else {
        request.where(CVTContact::k_mail == std::string());
    }
    request.order_by(CVTContact::k_rank, false);
    request.batch_size = 20;
    if (limit) request.limit = *limit;
    return request;
}

}  // namespace vantor
