/*
 * Decides when a stored thread can stand in for a Gmail fetch, and records the history ids that
 * make this possible. A history id is written only when the stored message ids equal Gmail's and
 * no local change is waiting, so a later listing with the same id means the copy still holds.
 * Threads whose messages are yet to be downloaded are handed back by record_history and finished
 * by record_history_after_download. Stored threads are rebuilt as Gmail threads, and
 * in_listing_order merges them with the fetched ones.
 */
#include "StoredThreads.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "Accounts/Utilities/CVTAccountUtility.h"
#include "Content/Neighbours/CVTPendingActions.h"
#include "Core/Utilities/AsciiText.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

namespace {
using ThreadPtr = std::shared_ptr<CVTThread>;

std::map<std::string, ThreadPtr> stored_threads(const CVTAccount& account, const std::vector<std::string>& ids,
                                                os::Transaction& transaction) {
    std::map<std::string, ThreadPtr> out;
    if (ids.empty()) return out;
    for (auto& thread : transaction.fetch_all<CVTThread>(os::fetch_of<CVTThread>().where(
             CVTThread::k_account == account.object_id() && CVTThread::k_gmailThreadId.in(ids)))) {
        // If two records share a Gmail thread id, the first one fetched is kept.
        if (auto id = thread->gmailThreadId()) out.emplace(*id, thread);
    }
    return out;
}

// A thread the store mirrors as Gmail has it: only Gmail messages, none with a local change still to send.
bool only_settled_messages(const CVTThread& thread) {
    // The cheap draft checks come first; pending actions are then looked up for the thread and for
    // each message, and one hit is enough to refuse the thread.
    if (thread.has_local_draft() || thread.all_is_local_draft()) return false;
    if (!CVTPendingActions::pending_thread_actions(thread).empty()) return false;
    for (const auto& message : thread.messages()) {
        if (message->local_draft() || message->local_deleted_draft() || !message->gmailMessageId()) return false;
        if (!CVTPendingActions::pending_message_actions(*message).empty()) return false;
    }
    return true;
}

// Every label of the thread has a folder: a label the store cannot show yet is applied on a later fetch.
bool labels_have_folders(const gmail::Thread& thread, const CVTAccount& account) {
    for (const auto& message : thread.messages) {
        for (const auto& label : message.label_ids.value_or(std::vector<std::string>{})) {
            // The chat label is skipped in any letter case, so it does not need a folder and does
            // not hold the thread back.
            if (lower_ascii(label) == "chat") continue;
            if (!CVTAccountUtility::folder_with_label_id(label, account)) return false;
        }
    }
    return true;
}

void record_if_mirrored(const ThreadPtr& thread, std::uint64_t history_id, const std::vector<std::string>& message_ids) {
    // Zero means no history id. Storing it, or storing one over unsent local changes, would let a
    // later listing take the copy as unchanged.
    if (!thread || history_id == 0 || !only_settled_messages(*thread)) return;
    std::set<std::string> remote(message_ids.begin(), message_ids.end()), local;
    // Reading the id without a test relies on only_settled_messages, which has already refused
    // threads with a message lacking one.
    for (const auto& message : thread->messages()) local.insert(*message->gmailMessageId());
    // A message deleted on Gmail stays stored: such a thread keeps being fetched, as it would be without this.
    if (local != remote) return;
    thread->set_historyId(history_id);
}

// The thread as Gmail would give it in format "minimal": ids, the label ids of the messages' folders, internal
// dates. Nothing when a message has no usable Gmail id or the thread has no message.
std::optional<gmail::Thread> copy_of(const CVTThread& thread, const gmail::GmailId& thread_id,
                                     std::optional<gmail::GmailId> history_id) {
    gmail::Thread copy;
    copy.id = thread_id;
    copy.history_id = std::move(history_id);
    for (const auto& message : thread.messages()) {
        gmail::Message m;
        auto id = message->gmailMessageId();
        m.id = id ? gmail::GmailId::from_hex(*id) : std::nullopt;
        // One unusable id gives up the whole thread, since a copy with a message left out would
        // pass for the complete conversation.
        if (!m.id) return std::nullopt;
        m.thread_id = copy.id;
        // The list is set even when no folder has a label id; shows_label reads it without
        // checking that it is there.
        m.label_ids = std::vector<std::string>{};
        for (const auto& f : message->folders()) {
            if (auto label_id = f->gmailLabelId()) m.label_ids->push_back(*label_id);
        }
        // An undated message keeps an empty date, and the sort by date then applies its own value
        // for missing ones.
        if (auto date = message->internal_date()) {
            m.internal_date = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count());
        }
        copy.messages.push_back(std::move(m));
    }
    if (copy.messages.empty()) return std::nullopt;
    return copy;
}

bool shows_label(const gmail::Thread& thread, const std::string& label) {
    return std::ranges::any_of(thread.messages, [&](const gmail::Message& m) {
        return std::ranges::find(*m.label_ids, label) != m.label_ids->end();
    });
}

std::vector<std::string> message_ids(const gmail::Thread& thread) {
    std::vector<std::string> ids;
    for (const auto& message : thread.messages) {
        if (message.id) ids.push_back(message.id->text);
    }
    return ids;
}
}  // namespace

std::vector<gmail::Thread> StoredThreads::unchanged_threads(const CVTAccount& account, const CVTFolder& folder,
                                                            const std::vector<std::pair<std::string, std::uint64_t>>& listed,
                                                            os::Transaction& transaction) {
    std::vector<std::string> ids;
    for (const auto& [id, history] : listed) {
        // Threads listed without a history id cannot be compared, so they are not even looked up.
        if (history != 0) ids.push_back(id);
    }
    auto stored = stored_threads(account, ids, transaction);
    std::string label = folder.gmailLabelId().value_or("");
    bool all_mail = folder.folderType_case() == folder_type::all_mail;

    std::vector<gmail::Thread> out;
    for (const auto& [id, history] : listed) {
        auto it = stored.find(id);
        if (history == 0 || it == stored.end()) continue;
        const auto& thread = it->second;
        // The history id must be equal, not just newer or older: a stored 500 against a listed 510
        // sends the thread to be fetched. Local changes are checked again because they may have
        // been made since the id was recorded.
        if (thread->historyId() != history || !only_settled_messages(*thread)) continue;
        auto thread_id = gmail::GmailId::from_hex(id);
        if (!thread_id) continue;
        auto copy = copy_of(*thread, *thread_id, gmail::GmailId{history, std::to_string(history)});
        // Gmail lists the thread under the label, so the stored copy must show it there too; a copy that does
        // not (a folder emptied locally, say) is fetched again.
        if (copy && (all_mail || shows_label(*copy, label))) out.push_back(std::move(*copy));
    }
    return out;
}

std::vector<gmail::Thread> StoredThreads::stored_copies(const CVTAccount& account, const std::vector<std::string>& ids,
                                                        os::Transaction& transaction) {
    std::vector<gmail::Thread> out;
    // The map orders the copies by thread id, not by the ids passed in, and they carry no history
    // id. No check for drafts or pending changes is made here.
    for (const auto& [id, thread] : stored_threads(account, ids, transaction)) {
        auto thread_id = gmail::GmailId::from_hex(id);
        auto copy = thread_id ? copy_of(*thread, *thread_id, std::nullopt) : std::nullopt;
        if (copy) out.push_back(std::move(*copy));
    }
    return out;
}

std::vector<gmail::Thread> StoredThreads::in_listing_order(const std::vector<gmail::Thread>& fetched,
                                                           const std::vector<gmail::Thread>& unchanged,
                                                           const std::vector<std::string>& order) {
    // The map points into the two argument vectors, which stay unchanged for the whole call;
    // threads are copied only when placed.
    std::map<std::string, const gmail::Thread*> by_id;
    for (const auto& t : unchanged) by_id.emplace(t.id.text, &t);
    // Fetched threads go in second and overwrite, so a fresh answer wins over a stored copy with
    // the same id.
    for (const auto& t : fetched) by_id.insert_or_assign(t.id.text, &t);
    std::vector<gmail::Thread> out;
    std::set<std::string> placed;
    // With order A, B, C, fetched B and D, and unchanged A and B, the result is A, the fetched B,
    // then D. C has no copy and is passed over, and a repeated id is placed once.
    for (const auto& id : order) {
        auto it = by_id.find(id);
        if (it != by_id.end() && placed.insert(id).second) out.push_back(*it->second);
    }
    for (const auto& t : fetched) {
        if (placed.insert(t.id.text).second) out.push_back(t);
    }
    for (const auto& t : unchanged) {
        if (placed.insert(t.id.text).second) out.push_back(t);
    }
    return out;
}

std::map<std::string, CVTListSyncThreadResultInfo::AwaitingThread> StoredThreads::record_history(
    const CVTAccount& account, const std::vector<gmail::Thread>& fetched, const std::vector<gmail::Message>& to_add,
    os::Transaction& transaction) {
    std::set<std::string> adding;
    // Each message to add must have an id; check_add_update_messages hands out only such messages.
    for (const auto& message : to_add) adding.insert(message.id->text);
    std::vector<std::string> ids;
    for (const auto& thread : fetched) ids.push_back(thread.id.text);
    auto stored = stored_threads(account, ids, transaction);

    std::map<std::string, CVTListSyncThreadResultInfo::AwaitingThread> awaiting;
    for (const auto& thread : fetched) {
        // Leaving the history id unrecorded keeps the thread being fetched, which gives a label
        // without a folder another chance once the folder exists.
        if (!thread.history_id || !labels_have_folders(thread, account)) continue;
        auto messages = message_ids(thread);
        // One message still to be added is enough to wait: the stored ids could not match Gmail's
        // yet, so recording now would be refused.
        if (std::ranges::any_of(messages, [&](const std::string& id) { return adding.contains(id); })) {
            awaiting[thread.id.text] = {thread.history_id->value, messages};
            continue;
        }
        if (auto it = stored.find(thread.id.text); it != stored.end()) {
            record_if_mirrored(it->second, thread.history_id->value, messages);
        }
    }
    return awaiting;
}

bool StoredThreads::record_history_after_download(
    const CVTAccount& account, const std::map<std::string, CVTListSyncThreadResultInfo::AwaitingThread>& threads,
    os::Transaction& transaction) {
    std::vector<std::string> ids;
    for (const auto& [id, awaiting] : threads) ids.push_back(id);
    auto stored = stored_threads(account, ids, transaction);
    bool recorded = false;
    for (const auto& [id, awaiting] : threads) {
        auto it = stored.find(id);
        if (it == stored.end()) continue;
        // The message ids are compared again after the download, so a thread with a message that
        // did not arrive is not recorded.
        record_if_mirrored(it->second, awaiting.history_id, awaiting.message_ids);
        // The answer is true once at least one thread holds its awaited history id, including a
        // thread that held it already; it does not mean that all of them do.
        recorded = recorded || it->second->historyId() == awaiting.history_id;
    }
    return recorded;
}

}  // namespace vantor
