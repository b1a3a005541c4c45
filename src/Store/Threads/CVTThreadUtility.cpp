/*
 * Derives a thread's folders, flags and dates from its messages and answers questions about
 * selections of threads. A new or moved message enters through attach_message_to_thread, which
 * finds or creates its thread, links the two and calls refresh_thread. That refresh rebuilds the
 * folder union first, then the flags, and then hands over to CVTSortThreadUtility for the list
 * rows. Many of the later queries read this stored result (thread.folders() or the sort rows), so
 * they are only as current as the last refresh, while others walk the messages themselves.
 */
#include "CVTThreadUtility.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "CVTSortThreadUtility.h"
#include "Core/Singletons/Log.h"
#include "MessageRules.h"
#include "Platform/ObjectStore/Uuid.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAttachment.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Queries/FolderLookup.h"

namespace vantor {

namespace {
bool is_deleted_draft(const CVTMessage& m) { return m.local_deleted_draft() != 0; }

// Date order with undated messages first, ties in row order: stable across runs.
bool earlier(const std::shared_ptr<CVTMessage>& a, const std::shared_ptr<CVTMessage>& b) {
    // A missing date compares less than a present one, and two missing dates count as equal and
    // fall through to the row number. Because the row breaks ties, two distinct messages never
    // compare equal, which keeps this a strict order that std::stable_sort can use.
    auto da = a->date(), db = b->date();
    if (da != db) return !da || (db && *da < *db);
    return a->row() < b->row();
}

// Looks at the folder union stored on the thread, not at its messages, so a change to a message
// shows here only after update_thread_folders has run.
bool any_folder_of_type(const CVTThread& thread, folder_type type) {
    return CVTThreadUtility::thread_has_folder_type(thread, type);
}
}  // namespace

std::string CVTThreadUtility::make_local_thread_id() { return "LOCAL_GMAIL_THREAD_ID_" + os::make_uuid_text(); }

CVTThreadUtility::Messages CVTThreadUtility::thread_messages(const CVTThread& thread) {
    Messages out;
    for (auto& m : thread.messages()) {
        // Any nonzero value hides the message. The filter sits here so that the callers of
        // thread_messages agree on which messages count.
        if (!is_deleted_draft(*m)) out.push_back(m);
    }
    return out;
}

CVTThreadUtility::Messages CVTThreadUtility::sorted_thread_messages(const CVTThread& thread, bool ascending) {
    auto messages = thread_messages(thread);
    std::stable_sort(messages.begin(), messages.end(), earlier);
    // Reversing the whole list also turns round the ties and the undated messages: ascending rows
    // 3 (no date), 1 and 2 (same date) become 2, 1, 3, so undated messages end up last.
    if (!ascending) std::reverse(messages.begin(), messages.end());
    return messages;
}

bool CVTThreadUtility::update_thread_folders(CVTThread& thread) {
    std::set<std::int64_t> wanted_rows;
    Folders wanted;
    // Walks thread.messages() directly instead of thread_messages, so a deleted draft still
    // contributes its folders to the union.
    for (auto& m : thread.messages()) {
        for (auto& f : m->folders()) {
            // The insert reports whether the row is new, so a folder shared by several messages is
            // added once, in the order first met.
            if (wanted_rows.insert(f->row()).second) wanted.push_back(f);
        }
    }
    std::set<std::int64_t> present;
    for (auto& f : thread.folders()) present.insert(f->row());
    // Both sides are sets of row numbers, so a different order alone is no change. Returning
    // before any write keeps updateDate as it was and tells refresh_thread to leave the flags
    // alone.
    if (present == wanted_rows) return false;
    thread.set_folders(wanted);
    thread.set_updateDate(std::chrono::system_clock::now());
    return true;
}

// A thread without messages counts as all spam here, whereas thread_all_trash answers false for
// it. update_thread_flags gives the same two answers.
bool CVTThreadUtility::thread_all_spam(const CVTThread& thread) {
    for (auto& m : thread_messages(thread)) {
        if (m->spam() == 0) return false;
    }
    return true;
}

bool CVTThreadUtility::thread_all_trash(const CVTThread& thread) {
    auto messages = thread_messages(thread);
    // Without this test the loop below would find no counterexample and report an empty thread as
    // trash.
    if (messages.empty()) return false;
    for (auto& m : messages) {
        if (m->trash() == 0) return false;
    }
    return true;
}

void CVTThreadUtility::update_thread_flags(CVTThread& thread) {
    auto messages = thread_messages(thread);
    // The starting values decide the result for a thread without messages: spam and
    // all-local-draft become 1, trash and has-local-draft become 0. Each message can then only
    // clear an "all" value or set the "any" value.
    bool all_spam = true, all_trash = !messages.empty(), all_local = true, any_local = false;
    for (auto& m : messages) {
        all_spam = all_spam && m->spam() != 0;
        all_trash = all_trash && m->trash() != 0;
        all_local = all_local && m->local_draft() != 0;
        any_local = any_local || m->local_draft() == 1;
    }
    thread.set_is_thread_spam(all_spam ? 1 : 0);
    thread.set_is_thread_trash(all_trash ? 1 : 0);
    thread.set_all_is_local_draft(all_local ? 1 : 0);
    thread.set_has_local_draft(any_local ? 1 : 0);
}

bool CVTThreadUtility::thread_has_folder_type(const CVTThread& thread, folder_type type) {
    for (auto& f : thread.folders()) {
        if (f->folderType() == raw_value(type)) return true;
    }
    return false;
}

std::optional<std::vector<std::string>> CVTThreadUtility::undrafted_message_ids(const CVTThread& thread) {
    return undrafted_message_ids(thread_messages(thread));
}

// Returns nothing unless the thread mixes a draft with at least one other message that has a Gmail
// id. A draft with messages A and B gives {A, B}; A and B alone give nullopt, and so does a lone
// draft. A message that is no draft but has no Gmail id yet is left out.
std::optional<std::vector<std::string>> CVTThreadUtility::undrafted_message_ids(const Messages& messages) {
    bool drafted = false;
    std::vector<std::string> others;
    for (auto& m : messages) {
        if (m->as_local_draft() || CVTMessageRules::has_folder_type(*m, folder_type::draft)) {
            drafted = true;
        } else if (auto id = m->gmailMessageId()) {
            others.push_back(*id);
        }
    }
    if (!drafted || others.empty()) return std::nullopt;
    return others;
}

CVTThreadUtility::Folders CVTThreadUtility::sorted_folders(const CVTThread& thread) {
    // Sorts a copy, so the order of the thread's own folders is untouched. Type comes first, then
    // path, with a missing path sorting as an empty one.
    auto folders = thread.folders();
    std::stable_sort(folders.begin(), folders.end(), [](auto& a, auto& b) {
        if (a->folderType() != b->folderType()) return a->folderType() < b->folderType();
        return a->path().value_or("") < b->path().value_or("");
    });
    return folders;
}

std::shared_ptr<CVTThreadSort> CVTThreadUtility::sort_row_for_folder_zguid(
    const std::vector<std::shared_ptr<CVTThreadSort>>& rows, const std::string& zguid) {
    for (auto& row : rows) {
        auto folder = row->folder();
        // Folders are matched by zguid rather than by record. Rows without a folder are passed
        // over, and the first match wins.
        if (folder && folder->zguid() == zguid) return row;
    }
    return nullptr;
}

std::shared_ptr<CVTThreadSort> CVTThreadUtility::thread_sort_for_folder(const std::shared_ptr<CVTThread>& thread,
                                                                        const std::shared_ptr<CVTFolder>& folder) {
    if (!thread || !folder) return nullptr;
    auto thread_account = thread->account();
    auto folder_account = folder->account();
    if (!thread_account || !folder_account) return nullptr;
    std::shared_ptr<CVTFolder> own = folder;
    // A folder of the account of type "all" is not the one the thread's rows point to. It is
    // swapped for the folder of the same type in the thread's own account, so a combined inbox
    // leads to the row of that account's inbox. With no type or no such folder there is no row to
    // find.
    if (folder_account->accountType_case() == account_type::all) {
        auto type = folder->folderType_case();
        own = type ? account_folder_of_type(*thread_account, *type) : nullptr;
        if (!own) return nullptr;
    }
    auto zguid = own->zguid();
    if (!zguid) return nullptr;
    return sort_row_for_folder_zguid(thread->sort_threads(), *zguid);
}

std::shared_ptr<CVTMessage> CVTThreadUtility::latest_message(const std::shared_ptr<CVTThread>& thread,
                                                             const std::shared_ptr<CVTFolder>& folder) {
    if (!thread) return nullptr;
    // With a folder the answer comes from its sort row, as the last ordering left it, and is null
    // when the thread has no row there. Without a folder the messages are sorted afresh and the
    // newest is taken.
    if (folder) {
        auto row = thread_sort_for_folder(thread, folder);
        return row ? row->message() : nullptr;
    }
    auto messages = sorted_thread_messages(*thread, false);
    return messages.empty() ? nullptr : messages.front();
}

CVTThreadUtility::Messages CVTThreadUtility::messages_for_folder(const CVTThread& thread,
                                                                 const std::shared_ptr<CVTFolder>& folder) {
    // A null folder counts as "not drafts", so drafts are then left out.
    bool in_drafts = folder && folder->folderType_case() == folder_type::draft;
    auto messages = sorted_thread_messages(thread, true);
    Messages kept;
    for (auto& m : messages) {
        auto folders = m->folders();
        if (folders.empty()) {
            log_warn("missing folders " + CVTMessageRules::local_draft_description(*m));
            continue;
        }
        bool is_draft = std::any_of(folders.begin(), folders.end(),
                                    [](auto& f) { return f->folderType_case() == folder_type::draft; });
        // The drafts folder keeps only drafts and any other folder keeps only the rest.
        if (is_draft == in_drafts) kept.push_back(m);
    }
    // A thread never opens empty while it has messages: one that holds just a draft, opened from
    // the inbox, keeps nothing above and so returns the draft. Messages without folders come back
    // this way too.
    if (!messages.empty() && kept.empty()) return messages;
    return kept;
}

// Must give the same result as messages_for_folder, so a change to the rules of one belongs in the
// other. With rows 4, 7 and 9, where 7 has no folder and 9 is a draft, the inbox gets {4}, the
// drafts folder gets {9}, and 7 is logged.
std::vector<std::int64_t> CVTThreadUtility::message_rows_for_folder(os::Context& context, const CVTThread& thread,
                                                                    const std::shared_ptr<CVTFolder>& folder) {
    bool in_drafts = folder && folder->folderType_case() == folder_type::draft;
    // Date order, undated first, ties by row: the order of sorted_thread_messages.
    auto messages = [&] {
        // Each call builds a fresh query with the same base filter and order, so that the extra
        // conditions below narrow separate queries. The deleted-draft condition stands for the
        // filter in thread_messages.
        return os::fetch_of<CVTMessage>()
            .where(CVTMessage::k_thread == thread.object_id() && CVTMessage::k_local_deleted_draft == 0)
            .order_by(CVTMessage::k_date);
    };
    auto all = context.fetch_rows(messages());
    auto filed = context.fetch_rows(messages().where(CVTMessage::k_folders.count() > 0));
    auto drafts = context.fetch_rows(
        messages().where(os::key("folders.folderType") == std::int64_t{raw_value(folder_type::draft)}));
    // The filed rows are a subset of all rows, so comparing the sizes is enough to tell that some
    // message has no folder.
    if (filed.size() < all.size()) {
        // Rare: only then are the unfiled messages read, to be logged as the records' own walk logs them.
        std::set<std::int64_t> filed_rows(filed.begin(), filed.end());
        std::vector<std::int64_t> unfiled;
        for (auto row : all)
            if (!filed_rows.contains(row)) unfiled.push_back(row);
        for (auto& record : context.records_for(context.model().named(CVTMessage::entity_name), unfiled))
            if (auto m = std::dynamic_pointer_cast<CVTMessage>(record))
                log_warn("missing folders " + CVTMessageRules::local_draft_description(*m));
    }
    std::set<std::int64_t> draft_rows(drafts.begin(), drafts.end());
    std::vector<std::int64_t> kept;
    // Walking the filed rows keeps their date order; the set of draft rows serves only for lookup.
    for (auto row : filed)
        if (draft_rows.contains(row) == in_drafts) kept.push_back(row);
    if (!all.empty() && kept.empty()) return all;
    return kept;
}

std::vector<std::shared_ptr<CVTAttachment>> CVTThreadUtility::thread_attachments(const CVTThread& thread,
                                                                                 attachment_type_filter kind,
                                                                                 int downloaded) {
    std::vector<std::shared_ptr<CVTAttachment>> out;
    for (auto& m : thread_messages(thread)) {
        auto some = CVTMessageRules::message_attachments(*m, kind, downloaded);
        out.insert(out.end(), some.begin(), some.end());
    }
    return out;
}

std::shared_ptr<CVTThread> CVTThreadUtility::find_thread(const CVTAccount& account,
                                                         const std::optional<std::string>& gmail_thread_id,
                                                         os::Transaction& transaction) {
    // A message without a Gmail thread id matches no thread. The query below also asks for the
    // account, so an equal id in another account is not taken.
    if (!gmail_thread_id) return nullptr;
    return transaction.fetch_one<CVTThread>(os::fetch_of<CVTThread>().where(
        CVTThread::k_account == account.object_id() && CVTThread::k_gmailThreadId == *gmail_thread_id));
}

void CVTThreadUtility::refresh_thread(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction) {
    // Has to be read before the folders are rebuilt, since the comparison at the end needs the old
    // state.
    bool had_draft = thread_has_folder_type(*thread, folder_type::draft);
    // Flags are recomputed only when the folder set changed. A writer that alters a message's
    // spam, trash or draft value while the union stays the same has to call update_thread_flags
    // itself.
    if (update_thread_folders(*thread)) update_thread_flags(*thread);
    CVTSortThreadUtility::sort_thread(thread, transaction);
    // Lists mark a thread that has a draft: its rows are drawn again when a draft comes or goes, though the
    // message each shows stays the same.
    if (thread_has_folder_type(*thread, folder_type::draft) != had_draft) CVTSortThreadUtility::touch_trigger_date(*thread);
}

std::pair<std::shared_ptr<CVTThread>, bool> CVTThreadUtility::attach_message_to_thread(
    const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTMessage>& message, os::Transaction& transaction) {
    // The thread already linked to the message wins over a lookup by Gmail id, and without an
    // account no lookup is made. The returned bool is true only when a thread was created.
    auto thread = message->thread();
    if (!thread && account) thread = find_thread(*account, message->gmailThreadId(), transaction);
    if (!thread) {
        thread = transaction.create<CVTThread>();
        if (auto id = message->gmailThreadId()) {
            thread->set_gmailThreadId(*id);
            thread->set_threadId(message->threadId());
        } else {
            // A message without a Gmail thread id gets a made-up local one, and threadId is then
            // left unset.
            thread->set_gmailThreadId(make_local_thread_id());
        }
        thread->set_account(account);
        thread->set_date(message->date());
        thread->set_internal_date(message->internal_date());
        // The link has to come before the refresh, which works from thread.messages().
        message->set_thread(thread);
        refresh_thread(thread, transaction);
        return {thread, true};
    }
    message->set_thread(thread);
    // Local drafts join the thread without moving its dates.
    if (message->local_draft() == 0) {
        auto raise = [](const std::optional<os::Date>& mine, const std::optional<os::Date>& current) {
            // Dates only move forward, and only when both are present: a thread at 10:00 ignores a
            // message from 09:00 and takes 11:00, and a thread without a date stays without one.
            return mine && current && *mine > *current;
        };
        if (raise(message->date(), thread->date())) thread->set_date(message->date());
        if (raise(message->internal_date(), thread->internal_date())) thread->set_internal_date(message->internal_date());
    }
    refresh_thread(thread, transaction);
    // Every list of the thread draws its number of messages: its rows are drawn again, also in the folders the
    // message is not in (a reply that has only Sent, in the thread's row under a label).
    CVTSortThreadUtility::touch_trigger_date(*thread);
    return {thread, false};
}

// For an empty selection the "any" questions answer false and the "all" questions true.
bool CVTThreadUtility::threads_any_in_inbox(const Threads& threads) {
    return std::any_of(threads.begin(), threads.end(), [](auto& t) { return any_folder_of_type(*t, folder_type::inbox); });
}
bool CVTThreadUtility::threads_any_unread(const Threads& threads) {
    return std::any_of(threads.begin(), threads.end(), [](auto& t) { return any_folder_of_type(*t, folder_type::unread); });
}
bool CVTThreadUtility::threads_any_starred(const Threads& threads) {
    return std::any_of(threads.begin(), threads.end(), [](auto& t) { return any_folder_of_type(*t, folder_type::starred); });
}
bool CVTThreadUtility::threads_any_in_drafts(const Threads& threads) {
    return std::any_of(threads.begin(), threads.end(), [](auto& t) { return any_folder_of_type(*t, folder_type::draft); });
}
// Asks that each thread has a draft folder in its union, not that each message is a draft.
bool CVTThreadUtility::threads_all_in_drafts(const Threads& threads) {
    return std::all_of(threads.begin(), threads.end(), [](auto& t) { return any_folder_of_type(*t, folder_type::draft); });
}
// Judged from the messages rather than the stored thread flags; a single thread without messages
// makes the answer false.
bool CVTThreadUtility::threads_all_trash(const Threads& threads) {
    return std::all_of(threads.begin(), threads.end(), [](auto& t) { return thread_all_trash(*t); });
}
bool CVTThreadUtility::threads_all_spam(const Threads& threads) {
    return std::all_of(threads.begin(), threads.end(), [](auto& t) { return thread_all_spam(*t); });
}
bool CVTThreadUtility::threads_all_local_draft(const Threads& threads) {
    for (auto& t : threads) {
        for (auto& m : thread_messages(*t)) {
            if (m->local_draft() == 0) return false;
        }
    }
    return true;
}

bool CVTThreadUtility::threads_have_local_draft(const Threads& threads, local_draft_mode mode) {
    for (auto& t : threads) {
        for (auto& m : thread_messages(*t)) {
            // The modes test exact values: editing needs 1 and not_editing needs 0. A draft with
            // any other value is found only by the mode any.
            if (m->local_draft() != 1) continue;
            if (mode == local_draft_mode::editing && m->local_editing_draft() != 1) continue;
            if (mode == local_draft_mode::not_editing && m->local_editing_draft() != 0) continue;
            return true;
        }
    }
    return false;
}

bool CVTThreadUtility::items_any_unread(const std::vector<std::shared_ptr<os::ManagedObject>>& items) {
    if (items.empty()) return false;
    Threads threads;
    Messages messages;
    for (auto& item : items) {
        if (auto t = std::dynamic_pointer_cast<CVTThread>(item)) threads.push_back(t);
        else if (auto m = std::dynamic_pointer_cast<CVTMessage>(item)) messages.push_back(m);
    }
    // A selection counts only when it is entirely threads or entirely messages. A mix, or an item
    // of another kind, makes both sizes fall short and gives false.
    if (threads.size() == items.size()) return threads_any_unread(threads);
    if (messages.size() == items.size())
        return std::any_of(messages.begin(), messages.end(), [](auto& m) { return m->unread() == 1; });
    return false;
}

CVTThreadUtility::Messages CVTThreadUtility::messages_of_threads(const Threads& threads) {
    Messages out;
    for (auto& t : threads) {
        auto some = thread_messages(*t);
        out.insert(out.end(), some.begin(), some.end());
    }
    return out;
}

CVTThreadUtility::Folders CVTThreadUtility::folders_of_threads(const Threads& threads) {
    Folders out;
    std::set<std::int64_t> seen;
    for (auto& t : threads) {
        for (auto& f : t->folders()) {
            // Folders shared by several threads appear once, in the order first met.
            if (seen.insert(f->row()).second) out.push_back(f);
        }
    }
    return out;
}

std::vector<std::shared_ptr<CVTLocalMessage>> CVTThreadUtility::local_messages_of_threads(const Threads& threads) {
    std::vector<std::shared_ptr<CVTLocalMessage>> out;
    for (auto& t : threads) {
        auto drafts = CVTMessageRules::offline_local_drafts(thread_messages(*t));
        out.insert(out.end(), drafts.begin(), drafts.end());
    }
    return out;
}

}  // namespace vantor
