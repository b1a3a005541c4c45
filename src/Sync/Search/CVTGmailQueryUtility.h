#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Value.h"

namespace vantor {

struct CVTSearchInfo;

// Builds the q, labelIds and includeSpamTrash of every thread or message listing asked of Gmail.
class CVTGmailQueryUtility {
public:
    CVTGmailQueryUtility() = delete;

    struct CVTGmailQueryInfo {
        std::string query;
        bool includeSpamTrash = false;  // spam and trash are never listed
        std::vector<std::string> labelIds;
    };

    // A search (a context is given) sends its text and no label: it covers the whole account. Otherwise the
    // label filters the listing, except the local All Mail folder, which has no Gmail label. The bounds are
    // sent as " before:" and " after:" in whole seconds since 1970.
    static CVTGmailQueryInfo manage_search_query(const CVTSearchInfo* search_info,
                                                 const std::optional<std::string>& label_id,
                                                 const std::optional<os::Date>& older_than,
                                                 const std::optional<os::Date>& newer_than);

    // The seconds of a bound as Gmail's search reads them: the fraction dropped; a date before 1970 counts
    // as 1970 itself.
    static std::string bound_seconds(os::Date date);
};

}  // namespace vantor
