#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ObjectStore/Context.h"
#include "Platform/ObjectStore/Value.h"

namespace vantor {

class CVTAction;
class CVTFolder;
class CVTMessage;
class CVTThread;

// Keeps the message-list rows (CVTThreadSort) of a thread up to date: one row per folder that one of its
// messages carries, holding the newest and the oldest message there, plus the All-Mail row; rows hidden by
// pending actions; rows touched so that list monitors see them change. Runs inside the caller's transaction.
struct CVTSortThreadUtility {
    static void sort_thread(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction);
    static void update_all_mail_row(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction);
    // The same with the thread's newest and oldest message already known.
    static void update_all_mail_row(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction,
                                    const std::shared_ptr<CVTMessage>& first, const std::shared_ptr<CVTMessage>& last);
    static void apply_pending_actions(const CVTThread& thread);
    // The same for many threads at once: their rows are read as values, not records, and those that change
    // are written together (a command on a thousand threads hides a thousand rows).
    static void apply_pending_actions(const std::vector<std::shared_ptr<CVTThread>>& threads, os::Transaction& transaction);
    static bool action_hides_row(const CVTAction& action, const CVTFolder& folder);
    static void touch_trigger_date(const CVTThread& thread);
    // The date's day as yyyymmdd in the current time zone; 0 without a date.
    static std::int32_t day_number(const std::optional<os::Date>& date);
    // The local effect of a read, unread, star or unstar action (its raw type text) on the thread's messages:
    // their folders and flags. Returns the threads it changed, which the caller refreshes
    // (CVTThreadUtility::refresh_thread); ordering never calls back into the thread rules.
    static std::vector<std::shared_ptr<CVTThread>> apply_flag_action(const std::shared_ptr<CVTThread>& thread,
                                                                     const std::string& action_type);
};

}  // namespace vantor
