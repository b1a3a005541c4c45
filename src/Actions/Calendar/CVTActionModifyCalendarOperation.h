#pragma once
#include <memory>

#include "Actions/Run/CVTActionGenericOperation.h"

namespace vantor {

// Answers a calendar invitation: finds the event by the action's iCalendar UID, patches the user's attendee
// answer with notifications on, then records the answer on the attachment. The recording step runs even after
// a failed request, so the action's record always learns the outcome; the operation finishes with its result.
class CVTActionModifyCalendarOperation : public CVTActionGenericOperation {
public:
    // Throws missing_calendar_event_action of gmail_error when the action carries no answer.
    void execute_action(const std::shared_ptr<CVTActionShadow>& shadow) override;
};

}  // namespace vantor
