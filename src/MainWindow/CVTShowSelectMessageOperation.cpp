#include "CVTShowSelectMessageOperation.h"

#include <glibmm/main.h>

#include "Accounts/Manager/CVTAccountManager.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Platform/Foundation/MainQueue.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Queries/CVTAccountQueryUtility.h"

namespace vantor {

CVTShowSelectMessageOperation::CVTShowSelectMessageOperation() {
    // The selection happens on the main queue once the message is found; a store error selects nothing.
    complete_block = [](const CVTBaseOperation::Ptr& op) {
        auto self = std::static_pointer_cast<CVTShowSelectMessageOperation>(op);
        if (self->error()) return;
        auto found = self->typed_result();  // typed by the operation itself: a wrong type does not compile
        if (!found || !*found) return;
        main_queue::async([id = **found, delay = self->thread_delay] { select_on_main(id, delay); });
    };
}

std::optional<os::ObjectID> CVTShowSelectMessageOperation::run(os::Transaction& transaction) {
    std::shared_ptr<CVTMessage> message;
    if (zguid_message && !zguid_message->empty()) {
        message = transaction.fetch_one<CVTMessage>(os::fetch_of<CVTMessage>().where(CVTMessage::k_zguid == *zguid_message));
    } else {
        // Trimmed and lower-cased as every stored address is.
        auto account = CVTAccountQueryUtility::fetch_account_by_mail(gmail_message_mail.value_or(""), transaction);
        if (!account) return std::nullopt;
        message = CVTMessageUtility::find_message(*account, gmail_message_id.value_or(""), transaction);
    }
    if (!message) return std::nullopt;
    return message->object_id();
}

void CVTShowSelectMessageOperation::select_on_main(const os::ObjectID& id, std::chrono::milliseconds thread_delay) {
    auto store = os::ObjectStore::default_store();
    if (!store) return;
    auto message = store->main_context().fetch_existing<CVTMessage>(id);
    if (!message) return;
    auto thread = message->thread();
    auto account = message->account();
    if (!thread || !account) return;
    if (account->accountState() != static_cast<std::int16_t>(account_state::enabled)) return;
    if (!CVTMessageUtility::has_folder_of_type(*message, folder_type::inbox)) return;
    CVTAccountManager::shared()->select_account(account, false);
    // The account's folder is on screen first; then its thread.
    Glib::signal_timeout().connect_once([thread = thread->object_id()] { select_thread(thread); },
                                        static_cast<unsigned>(thread_delay.count()));
}

void CVTShowSelectMessageOperation::select_thread(const os::ObjectID& id) {
    auto store = os::ObjectStore::default_store();
    // A thread deleted while the account's folder came up is not selected.
    auto thread = store ? store->main_context().fetch_existing<CVTThread>(id) : nullptr;
    if (!thread) return;
    // Already the only selected thread: the account manager sends no second event.
    CVTAccountManager::shared()->select_threads({thread}, true);
}

}  // namespace vantor
