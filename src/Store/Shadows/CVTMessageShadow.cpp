/*
 * Fills the message part shared by plain message shadows and draft shadows, checking each required
 * value just before it is used.
 */
#include "CVTMessageShadow.h"

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

CVTMessageShadow::CVTMessageShadow(const CVTMessage& record) { load_message(record); }

void CVTMessageShadow::load_message(const CVTMessage& record) {
    zguid = record.zguid().value_or("");
    message = record.object_id();
    auto id = record.gmailMessageId();
    if (!id) throw CVTError(data_error::missing_messageid);
    gmail_message_id = *id;
    auto owner = record.account();
    if (!owner) throw CVTError(data_error::missing_account);
    account = std::make_shared<CVTAccountShadow>(*owner);
    auto conversation = record.thread();
    if (!conversation) throw CVTError(data_error::missing_thread);
    // The thread's shadow makes an account shadow of its own, a separate object from the one set
    // above.
    thread = std::make_shared<CVTThreadShadow>(*conversation);
}

}  // namespace vantor
