/*
 * Keeps a thread's list rows, one CVTThreadSort per folder, in step with its messages and pending
 * actions. sort_thread groups the messages by folder, creates, updates or removes rows, then hands
 * over to update_all_mail_row and apply_pending_actions. Pending removals do not delete rows: they
 * set action_removed, which can be cleared again when the action is no longer pending. The batch
 * form of apply_pending_actions does the same for many threads with queries and bulk updates.
 * apply_flag_action changes the messages' folders and flags but not the rows, and returns the
 * threads it touched.
 */
#include "CVTSortThreadUtility.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "CVTThreadUtility.h"
#include "Core/Singletons/Log.h"
#include "Core/Utilities/CVTDateUtility.h"
#include "MessageRules.h"
#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTAction.h"
#include "Store/Model/PendingAction.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Queries/FolderLookup.h"

namespace vantor {

namespace {
using MessagePtr = std::shared_ptr<CVTMessage>;
using FolderPtr = std::shared_ptr<CVTFolder>;
using RowPtr = std::shared_ptr<CVTThreadSort>;
// Threads whose list rows one query reads.
constexpr std::size_t threads_per_query = 500;

// A date as microseconds since 1970 for the ordering comparisons; a missing date counts as 0.
std::int64_t micros(const std::optional<os::Date>& date) { return date ? os::date_to_micros(*date) : 0; }

bool is_type(const CVTFolder& folder, folder_type type) { return folder.folderType() == raw_value(type); }
// A row gained or lost in one of these two folders makes sort_thread renew the trigger dates of
// the thread's rows.
bool touches_lists(const CVTFolder& folder) { return is_type(folder, folder_type::starred) || is_type(folder, folder_type::unread); }

// Writes the message and the dates derived from it together, so the row's date and day agree. A
// null message clears both dates and gives day 0.
void set_newest(CVTThreadSort& row, const MessagePtr& message) {
    row.set_message(message);
    row.set_date(message ? message->date() : std::nullopt);
    row.set_internal_date(message ? message->internal_date() : std::nullopt);
    row.set_day(CVTSortThreadUtility::day_number(row.date()));
}

// The same for the other end of the thread, kept in the inverse fields.
void set_oldest(CVTThreadSort& row, const MessagePtr& message) {
    row.set_inverse_message(message);
    row.set_inverse_date(message ? message->date() : std::nullopt);
    row.set_inverse_internal_date(message ? message->internal_date() : std::nullopt);
    row.set_inverse_day(CVTSortThreadUtility::day_number(row.inverse_date()));
}
}  // namespace

// A missing date gives day 0, so rows without a date share one day.
std::int32_t CVTSortThreadUtility::day_number(const std::optional<os::Date>& date) {
    if (!date) return 0;
    return static_cast<std::int32_t>(CVTDateUtility::day_number(*date));
}

// Works in a fixed order: group messages by folder, collect the usable rows, move or create rows,
// remove those whose folder holds no message of the thread, then treat All Mail, then the pending
// actions. The last two read the thread's rows again and so must follow the changes made here.
void CVTSortThreadUtility::sort_thread(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction) {
    auto newest_first = CVTThreadUtility::sorted_thread_messages(*thread, false);
    // Each message's folders are read once for both passes.
    std::map<std::int64_t, std::vector<FolderPtr>> folders_of;
    // Folder records by row id, filled from the messages and from the existing rows, so that the
    // loops below find a folder in either case.
    std::map<std::int64_t, FolderPtr> folder_by_row;
    for (auto& m : newest_first) {
        auto folders = m->folders();
        for (auto& f : folders) folder_by_row[f->row()] = f;
        folders_of[m->row()] = std::move(folders);
    }
    // try_emplace keeps the first message seen for a folder. With messages 3, 2, 1 newest first
    // and a folder holding 2 and 1, the forward pass records 2 as newest and the backward pass
    // records 1 as oldest.
    std::map<std::int64_t, MessagePtr> newest, oldest;
    for (auto& m : newest_first) {
        for (auto& f : folders_of[m->row()]) newest.try_emplace(f->row(), m);
    }
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
        for (auto& f : folders_of[(*it)->row()]) oldest.try_emplace(f->row(), *it);
    }

    std::map<std::int64_t, RowPtr> rows;
    for (auto& row : thread->sort_threads()) {
        auto folder = row->folder();
        if (folder && row->message()) {
            rows[folder->row()] = row;
            folder_by_row[folder->row()] = folder;
        } else {
            // A row without its folder or message is dropped and stays out of the map, so the loop
            // below can create a fresh one for the same folder.
            log_warn("missing folder message in sort_thread");
            transaction.remove(row);
        }
    }

    bool touch = false;
    for (auto& [folder_row, message] : newest) {
        auto existing = rows.find(folder_row);
        if (existing != rows.end()) {
            auto& row = *existing->second;
            std::int64_t candidate = micros(message->date());
            auto current = row.message();
            auto current_date = current ? current->date() : std::nullopt;
            // Equal dates keep the row's message and avoid a write: with the row at 2000, a
            // candidate at 2000 changes nothing and one at 3000 takes over. When the row has no
            // date, a candidate without one counts as 0 and does not replace it.
            bool later = current_date ? candidate > micros(current_date) : candidate > 0;
            if (later) set_newest(row, message);
            continue;
        }
        const auto& folder = folder_by_row[folder_row];
        auto row = transaction.create<CVTThreadSort>();
        row->set_folder(folder);
        row->set_thread(thread);
        set_newest(*row, message);
        set_oldest(*row, message);
        if (touches_lists(*folder)) touch = true;
    }
    for (auto& [folder_row, message] : oldest) {
        auto existing = rows.find(folder_row);
        if (existing == rows.end()) continue;
        auto& row = *existing->second;
        std::int64_t candidate = micros(message->date());
        auto current = row.inverse_message();
        auto current_date = current ? current->date() : std::nullopt;
        // A row whose oldest message or date is missing takes the candidate at once; otherwise the
        // candidate must be strictly earlier.
        bool earlier = current_date ? micros(current_date) > candidate : true;
        if (earlier) set_oldest(row, message);
    }
    for (auto& [folder_row, row] : rows) {
        const auto& folder = folder_by_row[folder_row];
        // All Mail's row does not depend on the messages' folder lists here; update_all_mail_row
        // decides about it below.
        if (is_type(*folder, folder_type::all_mail)) continue;
        // None of the thread's messages is in this folder any more, so the thread leaves its list.
        if (!newest.contains(folder_row)) {
            transaction.remove(row);
            if (touches_lists(*folder)) touch = true;
        }
    }
    // The thread's messages newest first are at hand: All Mail's row takes its ends without sorting again.
    update_all_mail_row(thread, transaction, newest_first.empty() ? nullptr : newest_first.front(),
                        newest_first.empty() ? nullptr : newest_first.back());
    // Runs after rows were created, so a new row in a folder that a pending action empties is
    // hidden straight away.
    apply_pending_actions(*thread);
    if (touch) touch_trigger_date(*thread);
}

// For callers without a sorted list: sorts the messages itself and passes on both ends, null when
// the thread has none.
void CVTSortThreadUtility::update_all_mail_row(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction) {
    auto messages = CVTThreadUtility::sorted_thread_messages(*thread, false);
    update_all_mail_row(thread, transaction, messages.empty() ? nullptr : messages.front(),
                        messages.empty() ? nullptr : messages.back());
}

// Keeps All Mail's row only beside a row of another folder. An existing one takes the given ends
// without comparing dates, a missing one is created when the account has an All Mail folder, and a
// thread without rows gets none. The caller must pass the thread's newest message as first and its
// oldest as last.
void CVTSortThreadUtility::update_all_mail_row(const std::shared_ptr<CVTThread>& thread, os::Transaction& transaction,
                                               const std::shared_ptr<CVTMessage>& first,
                                               const std::shared_ptr<CVTMessage>& last) {
    auto rows = thread->sort_threads();
    if (rows.empty()) return;
    for (auto& row : rows) {
        auto folder = row->folder();
        if (!folder || !is_type(*folder, folder_type::all_mail)) continue;
        // All Mail's row is the last one left, so it goes too.
        if (rows.size() == 1) {
            transaction.remove(row);
            return;
        }
        set_newest(*row, first);
        set_oldest(*row, last);
        return;
    }
    auto account = thread->account();
    auto all_mail = account ? account_folder_of_type(*account, folder_type::all_mail) : nullptr;
    if (!all_mail) return;
    auto row = transaction.create<CVTThreadSort>();
    row->set_folder(all_mail);
    row->set_thread(thread);
    // With the internal dates, All Mail's newest and oldest dates bound its paging as in any folder.
    set_newest(*row, first);
    set_oldest(*row, last);
}

// Tells whether the action takes the thread out of the folder's list; whether it is still pending
// is for the caller to check. A trash action hides the inbox row but not Trash's own, where the
// thread is to appear, unless Trash is among the folders the action removes. A delete action hides
// the row in any folder.
bool CVTSortThreadUtility::action_hides_row(const CVTAction& action, const CVTFolder& folder) {
    std::string type = action.action_type().value_or("");
    if (type == action_type_text::delete_action) return true;
    if (type == action_type_text::trash && !is_type(folder, folder_type::trash)) return true;
    if (type == action_type_text::mark_as_spam && !is_type(folder, folder_type::spam)) return true;
    for (auto& removed : action.action_folders_remove()) {
        // Compared by row id, so two record objects of the same folder match.
        if (removed->row() == folder.row()) return true;
    }
    return false;
}

namespace {
// The thread's actions still pending that take it out of folders.
std::vector<std::shared_ptr<CVTAction>> pending_removals(const CVTThread& thread) {
    std::vector<std::shared_ptr<CVTAction>> pending;
    for (auto& action : thread.actions()) {
        // Both conditions matter: a finished action no longer hides anything, and a pending one
        // counts only when it is marked as taking the thread out of folders.
        if (is_pending_action(*action) && action->action_temp_remove_folder() >= 1) pending.push_back(action);
    }
    return pending;
}

// One hiding action is enough; with an empty list the answer is false, which is what brings a row
// back into view.
bool any_hides_row(const std::vector<std::shared_ptr<CVTAction>>& pending, const CVTFolder& folder) {
    return std::any_of(pending.begin(), pending.end(),
                       [&](const auto& action) { return CVTSortThreadUtility::action_hides_row(*action, folder); });
}
}  // namespace

// Writes the flag both ways, so a row hidden by an action that has since ended shows again. All
// Mail's rows are skipped and keep the flag they have.
void CVTSortThreadUtility::apply_pending_actions(const CVTThread& thread) {
    auto rows = thread.sort_threads();
    if (rows.empty()) return;
    auto pending = pending_removals(thread);
    for (auto& row : rows) {
        auto folder = row->folder();
        if (!folder || is_type(*folder, folder_type::all_mail)) continue;
        row->set_action_removed(any_hides_row(pending, *folder) ? 1 : 0);
    }
}

// Gives the same result as the single form but reads four plain values per row instead of loading
// row records, and updates only rows whose flag differs. The pending actions are gathered per
// thread first, then matched to the rows through the thread's row id.
void CVTSortThreadUtility::apply_pending_actions(const std::vector<std::shared_ptr<CVTThread>>& threads,
                                                 os::Transaction& transaction) {
    std::map<std::int64_t, std::vector<std::shared_ptr<CVTAction>>> pending_of;  // by thread row
    std::vector<os::Value> ids;
    for (const auto& thread : threads) {
        // Null entries and repeated threads are passed over, so each thread is read and queried
        // once.
        if (!thread || pending_of.contains(thread->row())) continue;
        pending_of[thread->row()] = pending_removals(*thread);
        ids.emplace_back(thread->object_id());
    }
    std::map<std::int64_t, FolderPtr> folders;
    // Loads a folder at its first use and remembers the outcome, also when it is null, so many
    // rows of one folder cost one fetch.
    auto folder_of = [&](const os::ObjectID& id) -> const FolderPtr& {
        auto [it, fresh] = folders.try_emplace(id.row);
        if (fresh) it->second = transaction.fetch_existing<CVTFolder>(id);
        return it->second;
    };
    std::vector<std::int64_t> hide, show;
    // Splits the ids into slices: 1200 threads make queries of 500, 500 and 200. Without ids the
    // loop does not run.
    for (std::size_t start = 0; start < ids.size(); start += threads_per_query) {
        auto end = std::min(ids.size(), start + threads_per_query);
        os::FetchRequest request{std::string(CVTThreadSort::entity_name)};
        request.where(os::key("thread").in(std::vector<os::Value>(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                                                   ids.begin() + static_cast<std::ptrdiff_t>(end))));
        auto values = transaction.fetch_values(request, {os::self_key, "thread", "folder", "action_removed"});
        // The values come as one flat list, four to a row in the order requested above; the bound
        // keeps at + 3 inside the list.
        for (std::size_t at = 0; at + 4 <= values.size(); at += 4) {
            const auto* row = values[at].get_if<os::ObjectID>();
            const auto* thread = values[at + 1].get_if<os::ObjectID>();
            const auto* folder_id = values[at + 2].get_if<os::ObjectID>();
            if (!row || !thread || !folder_id) continue;
            const auto& folder = folder_of(*folder_id);
            if (!folder || is_type(*folder, folder_type::all_mail)) continue;
            bool hidden = any_hides_row(pending_of[thread->row], *folder);
            const auto& current = values[at + 3];
            // A flag that is already right needs no write. A null flag is written even when the
            // answer is 0, so the row ends with a definite value.
            if (!current.is_null() && current.as_int() == (hidden ? 1 : 0)) continue;
            (hidden ? hide : show).push_back(row->row);
        }
    }
    // Rows are grouped by their new value, which takes at most two bulk updates however many
    // threads were given.
    auto set_removed = [&](const std::vector<std::int64_t>& rows, std::int64_t value) {
        if (!rows.empty()) CVTBase::update_rows(transaction, CVTThreadSort::entity_name, rows, {{"action_removed", os::Value(value)}});
    };
    set_removed(hide, 1);
    set_removed(show, 0);
}

// Reads the clock once, so all the thread's rows carry the same trigger date.
void CVTSortThreadUtility::touch_trigger_date(const CVTThread& thread) {
    auto now = std::chrono::system_clock::now();
    for (auto& row : thread.sort_threads()) row->set_trigger_date(now);
}

// Applies a read, unread, star or unstar action to the messages by moving them in or out of the
// Unread or Starred folder. The result lists the threads of the changed messages without repeats.
// It is empty when the account or one of the two folders is missing or the action is of another
// type.
std::vector<std::shared_ptr<CVTThread>> CVTSortThreadUtility::apply_flag_action(const std::shared_ptr<CVTThread>& thread,
                                                                               const std::string& action_type) {
    std::vector<std::shared_ptr<CVTThread>> touched;
    auto account = thread->account();
    if (!account) return touched;
    auto unread = account_folder_of_type(*account, folder_type::unread);
    auto starred = account_folder_of_type(*account, folder_type::starred);
    // Both folders are required, even though one action uses just one of them.
    if (!unread || !starred) return touched;
    bool adds = action_type == action_type_text::mark_as_unread || action_type == action_type_text::mark_as_starred;
    bool removes = action_type == action_type_text::mark_as_read || action_type == action_type_text::mark_as_unstarred;
    if (!adds && !removes) return touched;
    auto note = [&](const std::shared_ptr<CVTThread>& own) {
        // Compares thread pointers, and skips a message that has no thread.
        if (own && std::find(touched.begin(), touched.end(), own) == touched.end()) touched.push_back(own);
    };
    // Beside a draft the change goes to the other messages only: Gmail keeps the draft as it is.
    auto messages = CVTThreadUtility::thread_messages(*thread);
    auto undrafted = CVTThreadUtility::undrafted_message_ids(messages);
    for (auto& m : messages) {
        // An unset list means that no message is left out. With ids a and b listed, a third
        // message c is skipped and keeps its folders and flags.
        if (undrafted && std::ranges::find(*undrafted, m->gmailMessageId().value_or("")) == undrafted->end()) continue;
        bool unread_kind = action_type == action_type_text::mark_as_unread || action_type == action_type_text::mark_as_read;
        // Marking as read removes from Unread and marking as unstarred removes from Starred; the
        // opposite actions add to the same folder.
        const auto& folder = unread_kind ? unread : starred;
        if (adds) {
            m->add_to_folders(folder);
        } else {
            m->remove_from_folders(folder);
            // The removal took the message's last folder. If it is a local draft, it is marked as
            // deleted locally and no longer online; other messages just stay without a folder.
            if (m->folders_count() == 0) {
                if (auto* draft = m->as_local_draft()) {
                    draft->set_local_deleted_draft(1);
                    draft->set_draft_is_online(0);
                }
            }
        }
        // Must follow the folder change above, because the message's flags are derived from the
        // folders it is in now.
        CVTMessageRules::write_flags_from_folders(*m);
        note(m->thread());
    }
    return touched;
}

}  // namespace vantor
