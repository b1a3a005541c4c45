/*
 * Joins the calendar operations into one answer and writes its outcome to the store. requests only
 * builds and links the look-up and the patch; they run later, as operations. record_answer is for
 * the time after both succeeded, and changes the attachment first, then the thread that shows it.
 */
#include "CVTCalendarReply.h"

#include "CVTCalendarGmailOperations.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTSortThreadUtility.h"

namespace vantor {

std::vector<CVTBaseOperation::Ptr> CVTCalendarReply::requests(const CVTActionShadow& action) {
    if (!action.act_cal_action) throw CVTError(gmail_error::missing_calendar_event_action);
    auto get = make_op<CVTCalendarGetEventsGmailOperation>();
    get->account_shadow = action.account_shadow;
    get->event_uid = action.act_event_uid;
    get->calendar_id = action.act_calendar_id;
    auto modify = make_op<CVTCalendarModifyEventsGmailOperation>();
    modify->account_shadow = action.account_shadow;
    modify->calendar_id = action.act_calendar_id;
    modify->own_mails = action.act_account_mails;  // the account's address, then its aliases
    modify->cal_action = *action.act_cal_action;
    // The look-up's result becomes the patch's events, so the look-up has to finish first; until
    // then events is unset.
    feed(get, modify, &CVTCalendarModifyEventsGmailOperation::events);
    return {get, modify};
}

void CVTCalendarReply::record_answer(os::Transaction& transaction, const std::shared_ptr<CVTAttachmentShadow>& attachment,
                                     calendar_action answer) {
    auto record = attachment ? transaction.edit<CVTAttachment>(attachment->attachment) : nullptr;
    if (!record) throw CVTError(data_error::missing_attachment);
    record->set_event_invite(static_cast<std::int16_t>(answer));
    auto message = record->message();
    // The message or thread may be missing. The answer is then still kept on the attachment, and
    // only the refresh of lists is skipped.
    auto thread = message ? message->thread() : nullptr;
    if (!thread) return;
    thread->set_last_change_date(std::chrono::system_clock::now());
    CVTSortThreadUtility::touch_trigger_date(*thread);
}

}  // namespace vantor
