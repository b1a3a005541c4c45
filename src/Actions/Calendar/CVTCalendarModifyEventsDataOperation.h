#pragma once
#include <memory>

#include "Actions/Run/CVTActionGenericCompleteDataOperation.h"

namespace vantor {

// Closes a calendar answer: after a successful patch the attachment keeps the answer (event_invite) and its
// thread is marked changed. Throws missing_attachment of data_error when the attachment is gone.
class CVTCalendarModifyEventsDataOperation : public CVTActionGenericCompleteDataOperation {
public:
    std::shared_ptr<CVTAttachmentShadow> attachment_shadow;
    calendar_action cal_action = calendar_action::accept;

    void complete_action(CVTAction& action, os::Transaction& transaction) override;
};

}  // namespace vantor
