/*
 * Holds one parsed history page: its change records, the token for the following page and the
 * history id sent with it.
 */
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Platform/Google/Resources/GmailMailbox.h"

namespace vantor::gmail {

// One page of users.history.list.
struct HistoryList {
    std::vector<HistoryRecord> history;
    std::optional<std::string> next_page_token;
    std::optional<GmailId> history_id;

    static Parsed<HistoryList> from_json(const nlohmann::json& json);
};

}  // namespace vantor::gmail
