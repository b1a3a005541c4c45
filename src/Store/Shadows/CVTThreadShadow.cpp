/*
 * Copies a thread's ids and its account's shadow, checking the Gmail id before the account;
 * undrafted_message_ids stays unset until an action's load_action fills it.
 */
#include "CVTThreadShadow.h"

#include "Core/Errors/CVTError.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

CVTThreadShadow::CVTThreadShadow(const CVTThread& record) : zguid(record.zguid().value_or("")), thread(record.object_id()) {
    auto id = record.gmailThreadId();
    if (!id) throw CVTError(data_error::missing_thread_id);
    gmail_thread_id = *id;
    auto account = record.account();
    if (!account) throw CVTError(data_error::missing_account);
    account_shadow = std::make_shared<CVTAccountShadow>(*account);
}

}  // namespace vantor
