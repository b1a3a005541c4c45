#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Google/Resources/GmailMailbox.h"
#include "Sync/Messages/GmailMessageLists.h"

namespace vantor {

// One change record of the history listing with its effect on the store.
struct CVTHistorySingleInfo {
    std::optional<gmail::HistoryRecord> history;
    GmailMessages added_gmail_messages;
    CVTMessageList added_messages;
    CVTMessageList deleted_messages;
    CVTMessageList labels_added_messages;
    CVTMessageList labels_removed_messages;
};

// What a history-based step took in: the newest change id and the messages it added.
struct CVTHistoryInfo {
    std::uint64_t history_id = 0;
    GmailMessages added_gmail_messages;
    std::vector<CVTHistorySingleInfo> single_history_infos;
};

}  // namespace vantor
