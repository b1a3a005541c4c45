#pragma once
#include <memory>
#include <vector>

#include "Core/Operations/CVTBaseOperation.h"
#include "Platform/ObjectStore/Context.h"
#include "Store/Shadows/CVTActionShadow.h"

namespace vantor {

// The pieces of answering a calendar invitation that the action layer's calendar operation puts together:
// the look-up and the patch as its first two children, and the store work of its completing step.
class CVTCalendarReply {
public:
    CVTCalendarReply() = delete;

    // The events.list look-up by the action's UID and the patch of the first event found, for the action's
    // account and calendar. Throws missing_calendar_event_action of gmail_error when the action has no answer.
    static std::vector<CVTBaseOperation::Ptr> requests(const CVTActionShadow& action);

    // After a successful answer, in the action's transaction: the attachment's event_invite takes the answer,
    // and the thread of its message its change date, so lists showing it refresh. Throws missing_attachment of
    // data_error when the attachment is gone.
    static void record_answer(os::Transaction& transaction, const std::shared_ptr<CVTAttachmentShadow>& attachment,
                              calendar_action answer);
};

}  // namespace vantor
