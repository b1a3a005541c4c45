/*
 * Reads a history reply in two passes: ResourceReader takes the token and id and checks the list's
 * type, then HistoryRecord::from_json parses each record.
 */
#include "GmailHistoryList.h"

namespace vantor::gmail {

Parsed<HistoryList> HistoryList::from_json(const nlohmann::json& json) {
    if (!json.is_object()) return std::unexpected(ResourceError{"historyList: expected an object"});
    HistoryList list;
    try {
        ResourceReader reader(json, "historyList");
        list.next_page_token = reader.text("nextPageToken");
        list.history_id = reader.decimal_id("historyId");
        reader.objects("history");  // checks that it is a list of objects
    } catch (const ResourceFailure& failure) {
        return std::unexpected(ResourceError{failure.what()});
    }
    // A reply without records is a valid page with an empty history.
    if (auto records = json.find("history"); records != json.end() && records->is_array()) {
        for (const auto& item : *records) {
            auto record = HistoryRecord::from_json(item);
            // One unreadable record fails the whole page, so a partial page is never returned as
            // complete.
            if (!record) return std::unexpected(record.error());
            list.history.push_back(std::move(*record));
        }
    }
    return list;
}

}  // namespace vantor::gmail
