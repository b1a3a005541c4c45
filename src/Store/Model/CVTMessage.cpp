/*
 * Defines the message's relationship accessors and has the folder of files removed when the record
 * is deleted. Drafts take the same path, as CVTLocalMessage does not override the hook.
 */
#include "CVTMessage.h"

#include "CVTAccount.h"
#include "CVTAction.h"
#include "CVTAddress.h"
#include "CVTAttachment.h"
#include "CVTFolder.h"
#include "CVTLocalMessage.h"
#include "CVTMessageId.h"
#include "CVTSearchSuggestion.h"
#include "CVTThread.h"
#include "CVTThreadSort.h"

#include "Store/Files/CVTPathUtility.h"

namespace vantor {

#define CVT_CLASS CVTMessage
CVT_MESSAGE_RELATIONSHIPS(CVT_DEFINE_RELATIONSHIP)
#undef CVT_CLASS


void CVTMessage::prepare_for_deletion() { CVTPathUtility::clean_message_folder(*this); }

}  // namespace vantor
