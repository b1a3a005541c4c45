/*
 * Chains the steps of a calendar answer: the requests first, the recording step last, so that its
 * result stands for the whole chain.
 */
#include "CVTActionModifyCalendarOperation.h"

#include "Accounts/Google/CVTCalendarReply.h"
#include "CVTCalendarModifyEventsDataOperation.h"

namespace vantor {

void CVTActionModifyCalendarOperation::execute_action(const std::shared_ptr<CVTActionShadow>& shadow) {
    auto children = CVTCalendarReply::requests(*shadow);
    auto record = make_op<CVTCalendarModifyEventsDataOperation>();
    record->attachment_shadow = shadow->attachment_shadow;
    // The answer must be set by this point.
    record->cal_action = *shadow->act_cal_action;
    record->ensure_execution = true;
    children.push_back(record);
    run_children(children, chain_mode::op_last);
}

}  // namespace vantor
