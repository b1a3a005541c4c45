/*
 * Builds the page operations for a walk through the thread listing and decides when that walk can
 * end. Each page carries the roller's settings and a pointer back to the roller, through which the
 * last seen date can be set. Once enough results are counted, reached_max weighs that date against
 * the folder's max_message_date, unless the walk is loading more.
 */
#include "CVTListSyncThreadRollerOperation.h"

#include <ctime>

#include "Sync/ThreadList/CVTListSyncThreadBunchOperation.h"

namespace vantor {

namespace {
// One calendar day back in the local time zone: across a change of daylight saving time that is 23 or 25
// hours, as the calendar counts it.
os::Date one_calendar_day_before(os::Date date) {
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(date);
    auto fraction = date - seconds;
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    // mktime normalises the fields, so day 0 on 1 March becomes the last day of February, and an
    // isdst of -1 makes it work out summer time for the new date.
    local.tm_mday -= 1;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + fraction;
}

}  // namespace

CVTListSyncThreadRollerOperation::Page CVTListSyncThreadRollerOperation::make_operation(
    const std::optional<std::string>& page_token) {
    auto page = make_op<CVTListSyncThreadBunchOperation>();
    page->folder_shadow = folder_shadow;
    page->page_token = page_token;
    page->chunk_size = max_chunk_size;
    page->load_more = load_more;
    page->resync = resync;
    page->reuse_unchanged_threads = reuse_unchanged_threads;
    page->round = round;
    page->max_gmail_fetch_results = max_gmail_fetch_results;
    page->sync_roller_delegatex = std::static_pointer_cast<CVTListSyncThreadRollerOperation>(shared_self());
    return page;
}

bool CVTListSyncThreadRollerOperation::reached_max() {
    if (progressive_counter < max_results) return false;
    if (load_more) return true;
    auto seen = last_seen_date();
    if (!seen) return true;
    if (!folder_shadow || !folder_shadow->max_message_date) return true;
    // With a max_message_date of 10 March 12:00 the walk goes on while the last seen date is later
    // than 9 March 12:00; an equal date ends it.
    return !(*seen > one_calendar_day_before(*folder_shadow->max_message_date));
}

std::optional<os::Date> CVTListSyncThreadRollerOperation::last_seen_date() const {
    std::lock_guard lock(date_mutex_);
    return last_seen_date_;
}

void CVTListSyncThreadRollerOperation::set_last_seen_date(std::optional<os::Date> date) {
    std::lock_guard lock(date_mutex_);
    last_seen_date_ = date;
}

}  // namespace vantor
