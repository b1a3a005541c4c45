#include "CVTAction.h"

#include "CVTAccount.h"
#include "CVTAttachment.h"
#include "CVTFolder.h"
#include "CVTLocalMessage.h"
#include "CVTMessage.h"
#include "CVTThread.h"

#include <chrono>

namespace vantor {

#define CVT_CLASS CVTAction
CVT_ACTION_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS


void CVTAction::awake_from_insert() {
    CVTBase::awake_from_insert();
    set_date(std::chrono::system_clock::now());
}

}  // namespace vantor
