#include "CVTGmailQueryUtility.h"

#include <chrono>

#include "Content/Parsing/CVTSearchInfo.h"
#include "Core/Utilities/AsciiText.h"
#include "Core/Singletons/Log.h"
#include "Sync/Folders/CVTFolderUtility.h"

namespace vantor {

std::string CVTGmailQueryUtility::bound_seconds(os::Date date) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    // duration_cast truncates toward zero, which is flooring for the dates after 1970 that can be sent.
    return std::to_string(seconds < 0 ? 0 : seconds);
}

CVTGmailQueryUtility::CVTGmailQueryInfo CVTGmailQueryUtility::manage_search_query(
    const CVTSearchInfo* search_info, const std::optional<std::string>& label_id,
    const std::optional<os::Date>& older_than, const std::optional<os::Date>& newer_than) {
    CVTGmailQueryInfo info;
    bool is_search = search_info != nullptr;
    if (search_info) {
        info.query = search_info->effective_search_text().value_or("");
    }
    if (older_than) info.query += " before:" + bound_seconds(*older_than);
    if (newer_than) info.query += " after:" + bound_seconds(*newer_than);
    // Blanks and tabs only: a line break inside a search text stays as the user typed it.
    info.query = trim_blanks(info.query);
    if (!is_search && label_id && !label_id->empty() && *label_id != CVTFolderUtility::all_mail_label_id()) {
        info.labelIds = {*label_id};
    }
    if (!info.query.empty()) log_verbose("manage_search_query: " + info.query);
    return info;
}

}  // namespace vantor
