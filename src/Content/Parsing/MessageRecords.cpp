// Keeping stored messages consistent when they are deleted, lose a folder or change folders, and the small
// questions asked about a message.
#include "CVTAddressUtility.h"
#include "CVTMessageUtility.h"
#include "Content/Neighbours/CVTPendingActions.h"
#include "Core/Singletons/Log.h"
#include "Store/Model/CVTAddress.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTMessageId.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Store/Threads/MessageRules.h"

namespace vantor {

namespace {
// Does nothing for a message that is no local draft. The mark set here is one of the conditions
// delete_local_deleted_draft tests before it deletes, and setting it twice does no harm.
void mark_draft_deleted(CVTMessage& message) {
    if (auto* draft = message.as_local_draft()) {
        draft->set_local_deleted_draft(1);
        draft->set_draft_is_online(0);
    }
}

// Compares the objects themselves. An id found in both References and In-Reply-To arrives here
// twice and must be removed from the transaction only once.
template <class Record>
void add_once(std::vector<std::shared_ptr<os::ManagedObject>>& list, const std::shared_ptr<Record>& record) {
    for (auto& r : list) {
        if (r == record) return;
    }
    list.push_back(record);
}
}  // namespace

// A soft delete marks a local draft and refreshes the thread, with all links kept. A hard delete
// takes the message out of every record that links to it, collects those left with no message, and
// removes them together with the message.
void CVTMessageUtility::delete_message(const MessagePtr& message, bool soft, os::Transaction& transaction) {
    mark_draft_deleted(*message);
    auto thread = message->thread();
    if (soft) {
        if (thread) CVTThreadUtility::refresh_thread(thread, transaction);
        return;
    }
    // Records are only noted here and removed at the end, so the steps between still work on live
    // ones.
    std::vector<std::shared_ptr<os::ManagedObject>> doomed;
    for (auto& folder : message->folders()) folder->remove_from_messages(message);
    if (thread) {
        // The message leaves the thread before the refresh, so that the refresh and the count
        // after it no longer see it.
        thread->remove_from_messages(message);
        unlink_sort_rows(*message);
        CVTThreadUtility::refresh_thread(thread, transaction);
        if (thread->messages_count() == 0) add_once(doomed, thread);
    }
    // The link goes first, then the counts are tested. An address in both From and To still has
    // one To link after the first call and is noted only at the second.
    auto drop_address = [&](const std::shared_ptr<CVTAddress>& address, auto remove) {
        remove(*address);
        if (address_has_no_messages(*address)) add_once(doomed, address);
    };
    if (auto from = message->from()) drop_address(from, [&](CVTAddress& a) { a.remove_from_messageFrom(message); });
    for (auto& a : message->to()) drop_address(a, [&](CVTAddress& r) { r.remove_from_messageTo(message); });
    for (auto& a : message->cc()) drop_address(a, [&](CVTAddress& r) { r.remove_from_messageCc(message); });
    for (auto& a : message->bcc()) drop_address(a, [&](CVTAddress& r) { r.remove_from_messageBcc(message); });
    for (auto& a : message->replyTo()) drop_address(a, [&](CVTAddress& r) { r.remove_from_messageReplyTo(message); });

    // All three kinds of link are undone before any id is tested. Testing along the way would meet
    // an id that this message still holds through another link.
    std::vector<std::shared_ptr<CVTMessageId>> ids;
    if (auto own = message->messageId()) {
        own->remove_from_messages(message);
        ids.push_back(own);
    }
    for (auto& r : message->references()) {
        r->remove_from_referencesMessages(message);
        ids.push_back(r);
    }
    for (auto& r : message->inReplyTo()) {
        r->remove_from_inReplyToMessages(message);
        ids.push_back(r);
    }
    for (auto& id : ids) {
        if (message_id_has_no_messages(*id)) add_once(doomed, id);
    }
    // The message's files go after the commit (its deletion hook schedules that).
    for (auto& record : doomed) transaction.remove(record);
    transaction.remove(message);
}

// Returns true only if the draft was deleted. It must be a local draft, marked as deleted, and
// have a thread, since the thread's pending actions are part of the test.
bool CVTMessageUtility::delete_local_deleted_draft(const MessagePtr& message, os::Transaction& transaction) {
    auto* draft = message->as_local_draft();
    if (!draft || draft->local_draft() != 1 || draft->local_deleted_draft() != 1) return false;
    auto thread = draft->thread();
    if (!thread) return false;
    // A send whose outcome is still to be checked keeps its draft, though Gmail's Drafts no longer list it.
    auto pending = CVTPendingActions::pending_thread_actions(*thread).size() +
                   CVTPendingActions::pending_message_actions(*draft).size() +
                   CVTPendingActions::pending_draft_actions(*draft).size();
    // The log names the draft by its zguid: subjects stay out of it.
    std::string name = draft->zguid().value_or("");
    // One pending action on the thread, the message or the draft is enough to keep it; the mark
    // stays, so a later call can try again.
    if (pending == 0) {
        log_verbose("local_deleted_draft delete [" + name + "]");
        // A hard delete: from here on the draft pointer must not be used, which is why its name
        // was copied out above.
        delete_message(message, false, transaction);
        return true;
    }
    log_verbose("local_deleted_draft has active action [" + name + "]");
    return false;
}

// Returns true when the message has no folder left, or when a local draft lost its draft folder,
// whatever other folders it has. A message that leaves one of two folders gives false.
bool CVTMessageUtility::remove_folder_from_message(const MessagePtr& message, const std::shared_ptr<CVTFolder>& folder,
                                                   os::Transaction& transaction) {
    // Comes first because the flags are worked out from the folders that remain.
    message->remove_from_folders(folder);
    bool is_draft = message->as_local_draft() != nullptr;
    if (is_draft && folder->folderType_case() == folder_type::draft) {
        // The draft is marked before the flags are updated, so the update already meets it as
        // deleted.
        mark_draft_deleted(*message);
        update_flags_from_folders(message, true, transaction);
    } else {
        update_flags_from_folders(message, true, transaction);
        if (message->folders_count() > 0) return false;
    }
    // Also reached by a local draft that lost its last folder of another type, which is why the
    // mark is set here again. The thread is refreshed after mark and flags are in place.
    if (is_draft) {
        mark_draft_deleted(*message);
        if (auto thread = message->thread()) CVTThreadUtility::refresh_thread(thread, transaction);
    }
    return true;
}

bool CVTMessageUtility::update_flags_from_folders(const MessagePtr& message, bool force, os::Transaction& transaction) {
    return CVTMessageRules::update_flags_from_folders(message, force, transaction);
}

bool CVTMessageUtility::has_folder_of_type(const CVTMessage& message, folder_type type) {
    return CVTMessageRules::has_folder_type(message, type);
}

// The first match in the message's folder order, or null if there is none.
std::shared_ptr<CVTFolder> CVTMessageUtility::folder_of_type(const CVTMessage& message, folder_type type) {
    for (auto& f : message.folders()) {
        if (f->folderType() == raw_value(type)) return f;
    }
    return nullptr;
}

std::vector<std::shared_ptr<CVTAttachment>> CVTMessageUtility::message_attachments(const CVTMessage& message,
                                                                                   attachment_type_filter filter,
                                                                                   int download_filter) {
    return CVTMessageRules::message_attachments(message, filter, download_filter);
}

std::vector<std::shared_ptr<CVTLocalMessage>> CVTMessageUtility::offline_local_drafts(const std::vector<MessagePtr>& messages) {
    return CVTMessageRules::offline_local_drafts(messages);
}

std::string CVTMessageUtility::local_draft_description(const CVTMessage& message) {
    return CVTMessageRules::local_draft_description(message);
}

// Sender first if asked for and present, then To, Cc, Bcc and Reply-To. The lists are simply
// joined: an address in both To and Cc comes out twice.
std::vector<std::shared_ptr<CVTAddress>> CVTMessageUtility::message_addresses(const CVTMessage& message,
                                                                              bool include_from) {
    std::vector<std::shared_ptr<CVTAddress>> out;
    if (include_from) {
        if (auto from = message.from()) out.push_back(from);
    }
    for (auto type : {recipient_type::to, recipient_type::cc, recipient_type::bcc, recipient_type::replyto}) {
        auto list = CVTAddressUtility::addresses_of_type(message, type);
        out.insert(out.end(), list.begin(), list.end());
    }
    return out;
}

// The rows themselves stay, without message and date. Each row points here through its normal or
// its inverse link, and that link and its own date are cleared as a pair, so no row keeps the date
// of a message it has lost.
void CVTMessageUtility::unlink_sort_rows(CVTMessage& message) {
    for (auto& row : message.sort_message_threads()) {
        message.remove_from_sort_message_threads(row);
        row->set_message(nullptr);
        row->set_date(std::nullopt);
    }
    for (auto& row : message.inverse_sort_message_threads()) {
        message.remove_from_inverse_sort_message_threads(row);
        row->set_inverse_message(nullptr);
        row->set_inverse_date(std::nullopt);
    }
}

// All five kinds of link must be gone. A new kind of address link has to be counted here too, or
// delete_message would remove addresses still in use.
bool CVTMessageUtility::address_has_no_messages(const CVTAddress& a) {
    return a.messageFrom_count() == 0 && a.messageTo_count() == 0 && a.messageCc_count() == 0 &&
           a.messageReplyTo_count() == 0 && a.messageBcc_count() == 0;
}

// An id may be unused as a message's own and still be named by replies, so all three counts
// matter.
bool CVTMessageUtility::message_id_has_no_messages(const CVTMessageId& id) {
    return id.messages_count() == 0 && id.referencesMessages_count() == 0 && id.inReplyToMessages_count() == 0;
}

}  // namespace vantor
