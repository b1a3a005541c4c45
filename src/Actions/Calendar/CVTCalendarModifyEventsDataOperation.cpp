/*
 * Hands the attachment and the answer to CVTCalendarReply within the caller's transaction; the
 * action itself goes unused.
 */
#include "CVTCalendarModifyEventsDataOperation.h"

#include "Accounts/Google/CVTCalendarReply.h"

namespace vantor {

void CVTCalendarModifyEventsDataOperation::complete_action(CVTAction&, os::Transaction& transaction) {
    CVTCalendarReply::record_answer(transaction, attachment_shadow, cal_action);
}

}  // namespace vantor
