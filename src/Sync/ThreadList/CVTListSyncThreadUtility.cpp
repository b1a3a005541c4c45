/*
 * Reconciles one page of Gmail threads with the stored messages of a folder. For removals, each
 * thread is reduced to one representative message, the representatives set an id window, and
 * stored rows in that window without a matching representative lose the folder unless local state
 * explains the difference. For additions, messages are matched to stored records by Gmail id;
 * matched records get their labels refreshed and the rest are handed back. Both paths replay local
 * actions over Gmail's labels, using the time the read began, so that a stale answer does not undo
 * them.
 */
#include "CVTListSyncThreadUtility.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "Content/Neighbours/CVTPendingActions.h"
#include "Content/Parsing/CVTMessageUtility.h"
#include "Core/Singletons/Log.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTSortThreadUtility.h"
#include "Store/Threads/MessageRules.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace vantor {

namespace {
bool is_all_mail(const CVTFolder& folder) { return folder.folderType_case() == folder_type::all_mail; }

bool has_label(const gmail::Message& message, const std::string& label) {
    return message.label_ids && std::find(message.label_ids->begin(), message.label_ids->end(), label) !=
                                    message.label_ids->end();
}
}  // namespace

void CVTListSyncThreadUtility::sort_by_internal_date(std::vector<gmail::Message>& messages, bool descending,
                                                     std::uint64_t missing) {
    // The value given for a missing date decides where undated messages land: with 0 and
    // descending order they go last. Equal dates keep their incoming order.
    std::stable_sort(messages.begin(), messages.end(), [&](const gmail::Message& a, const gmail::Message& b) {
        auto ka = a.internal_date.value_or(missing), kb = b.internal_date.value_or(missing);
        return descending ? ka > kb : ka < kb;
    });
}

CVTListSyncThreadUtility::Messages CVTListSyncThreadUtility::messages_not_in(
    const Messages& messages, const std::map<std::string, gmail::Message>& remote) {
    Messages out;
    for (const auto& message : messages) {
        auto id = message->gmailMessageId();
        // A message without a Gmail id cannot be matched against the listing, so it is never
        // reported as absent.
        if (id && !remote.contains(*id)) out.push_back(message);
    }
    return out;
}

std::optional<gmail::Message> CVTListSyncThreadUtility::representative(const gmail::Thread& thread,
                                                                       const std::string& label, bool all_mail) {
    if (thread.messages.empty()) return std::nullopt;
    // Sorting a copy leaves the caller's thread in its own order; newest first means the first
    // message with the label is the answer.
    auto sorted = thread.messages;
    sort_by_internal_date(sorted, true, 0);
    if (all_mail) return sorted.front();
    for (auto& message : sorted) {
        if (has_label(message, label)) return message;
    }
    return std::nullopt;
}

CVTListSyncThreadUtility::Messages CVTListSyncThreadUtility::check_remove_messages(
    std::uint64_t round, bool load_more, bool full_fetch, const std::shared_ptr<CVTAccount>& account,
    const std::shared_ptr<CVTFolder>& folder, const std::vector<gmail::Thread>& threads,
    CVTListSyncThreadRollerOperationProtocol* roller, os::Transaction& transaction, os::Date read_began) {
    std::string label = folder->gmailLabelId().value_or("");
    bool all_mail = is_all_mail(*folder);
    std::string name = folder->name().value_or("");

    std::vector<gmail::Message> representatives;
    for (const auto& thread : threads) {
        if (auto message = representative(thread, label, all_mail)) representatives.push_back(std::move(*message));
    }
    sort_by_internal_date(representatives, true, 0);

    // Undated representatives count as 0 and sort to the back, so a single one is enough to stop
    // here: the page's lower bound would be unknown, and nothing is removed.
    if (representatives.empty() || !representatives.back().internal_date) {
        log_error("no messages in thread - folder " + name);
        return {};
    }
    const auto& oldest = representatives.back();
    const auto& newest = representatives.front();
    // Integer division drops the milliseconds: 1700000000987 becomes 1700000000000. The date is
    // handed to the roller before the id check, so the walk's stop test has it even if the page
    // then returns early.
    auto page_date = os::date_from_unix_millis(static_cast<double>(*oldest.internal_date / 1000 * 1000)).value_or(os::Date{});
    if (roller) roller->set_last_seen_date(page_date);
    if (!oldest.id || !newest.id) {
        log_error("no messages in thread - folder " + name);
        return {};
    }
    // The bounds are the ids of the oldest and newest representatives by date, not the smallest
    // and largest ids on the page.
    std::uint64_t lo = oldest.id->value, hi = newest.id->value;

    // Later pages cover only their own id range; the first covers up to the newest message; a page holding
    // the whole label covers the whole folder; loading more covers everything older.
    auto request = os::fetch_of<CVTThreadSort>().where(CVTThreadSort::k_folder / CVTFolder::k_account == account->object_id() &&
                                                       CVTThreadSort::k_folder == folder->object_id());
    const auto gmail_id = CVTThreadSort::k_message / CVTMessage::k_gmailId;
    // With lo 100 and hi 200, loading more checks ids up to 100, round 1 checks 100 and above, and
    // later rounds check 100 to 200. A full fetch sets no bound, but loading more takes precedence
    // over it.
    if (load_more) {
        request.where(gmail_id <= lo);
    } else if (!full_fetch) {
        request.where(gmail_id >= lo);
        if (round != 1) request.where(gmail_id <= hi);
    }
    Messages local;
    for (const auto& row : transaction.fetch_all<CVTThreadSort>(request)) {
        // A sort row may have no message; such rows have nothing to compare and are skipped.
        if (auto message = row->message()) local.push_back(message);
    }

    log_verbose("ROUND " + std::to_string(round) + " check_remove_messages " + account->mail().value_or("") + " " +
                name + " LOCAL " + std::to_string(local.size()) + " REMOTE " + std::to_string(representatives.size()));

    // Only representatives are keys here, so the stored row has to point at the same message that
    // represents the thread remotely. A row pointing at another message of that thread counts as
    // absent.
    std::map<std::string, gmail::Message> remote;
    for (const auto& message : representatives) {
        if (message.id) remote.insert_or_assign(message.id->text, message);
    }
    auto to_remove = messages_not_in(local, remote);
    // A draft that never reached Gmail carries a placeholder id no listing holds: its absence says nothing.
    std::erase_if(to_remove, [](const auto& message) { return CVTMessageRules::is_offline_local_draft(*message); });
    // A command done since the read began (or still to run) that put the message in the folder outweighs a
    // listing read before it.
    std::erase_if(to_remove, [&](const std::shared_ptr<CVTMessage>& message) {
        // The test starts from the message's labels without this folder's and replays the local
        // actions on them. If the label comes back, a local action put it there and the message
        // keeps its folder; if not, the removal stands.
        std::vector<std::string> without;
        for (const auto& f : message->folders()) {
            if (auto id = f->gmailLabelId(); id && *id != label) without.push_back(*id);
        }
        auto kept = CVTPendingActions::labels_after_local_actions(*message, std::move(without), read_began);
        return std::find(kept.begin(), kept.end(), label) != kept.end();
    });
    // A message first stored since the read began came from a later read than this listing (the conversation
    // of a message just sent, fetched while the listing was on its way): its absence here says nothing.
    std::erase_if(to_remove, [&](const std::shared_ptr<CVTMessage>& message) {
        auto stored = message->createDate();
        return stored && *stored >= read_began;
    });
    // In All Mail the messages are only reported to the caller and keep their folder.
    if (!all_mail) {
        for (const auto& message : to_remove) {
            log_verbose("to_remove " + CVTMessageUtility::local_draft_description(*message));
            CVTMessageUtility::remove_folder_from_message(message, folder, transaction);
        }
    }
    return to_remove;
}

std::pair<std::vector<gmail::Message>, CVTListSyncThreadUtility::UpdatePairs>
CVTListSyncThreadUtility::check_add_update_messages(std::uint64_t round, const std::shared_ptr<CVTAccount>& account,
                                                    const std::shared_ptr<CVTFolder>& folder,
                                                    const std::vector<gmail::Message>& messages,
                                                    os::Transaction& transaction, os::Date read_began) {
    // Messages without an id are left out here and skipped again below, so they end up in neither
    // result.
    std::vector<std::string> ids;
    for (const auto& message : messages) {
        if (message.id) ids.push_back(message.id->text);
    }
    auto sorted = messages;
    sort_by_internal_date(sorted, true, 0);

    std::map<std::string, std::shared_ptr<CVTMessage>> stored;
    // An empty id list skips the fetch, and every message with an id would have gone to the add
    // list anyway.
    if (!ids.empty()) {
        auto records = transaction.fetch_all<CVTMessage>(os::fetch_of<CVTMessage>().where(
            CVTMessage::k_account == account->object_id() && CVTMessage::k_gmailMessageId.in(ids) &&
            CVTMessage::k_local_draft == 0));
        for (const auto& record : records) {
            if (auto id = record->gmailMessageId()) stored.insert_or_assign(*id, record);
        }
    }
    log_verbose("ROUND " + std::to_string(round) + " check_add_update_messages " + folder->name().value_or("") +
                " LOCAL " + std::to_string(stored.size()) + " REMOTE " + std::to_string(messages.size()));

    std::vector<gmail::Message> to_add;
    UpdatePairs to_update;
    for (const auto& message : sorted) {
        if (!message.id) continue;
        if (auto it = stored.find(message.id->text); it != stored.end()) to_update.emplace_back(it->second, message);
        else to_add.push_back(message);
    }
    for (const auto& [record, message] : to_update) {
        // The labels are adjusted on a copy, so the returned pair still holds the labels as Gmail
        // gave them.
        auto answer = message;
        // An answer without a label list is passed on as it is, which keeps it distinct from an
        // answer with an empty list.
        if (answer.label_ids) {
            answer.label_ids = CVTPendingActions::labels_after_local_actions(*record, std::move(*answer.label_ids), read_began);
        }
        // When the labels changed nothing, the thread's folders, flags and sort rows need no work
        // either.
        if (!CVTMessageUtility::update_folders_from_labels(record, answer)) continue;
        if (auto thread = record->thread()) {
            // Flags are recomputed only if the thread's folder set changed, but the thread is
            // sorted again after any label change on the message.
            if (CVTThreadUtility::update_thread_folders(*thread)) CVTThreadUtility::update_thread_flags(*thread);
            CVTSortThreadUtility::sort_thread(thread, transaction);
        }
    }
    std::set<std::string> seen;
    // The list is newest first, so the first copy of a repeated id is the newest and the later
    // ones are dropped. Each entry has an id, because those without one were skipped above.
    std::erase_if(to_add, [&](const gmail::Message& message) { return !seen.insert(message.id->text).second; });
    return {std::move(to_add), std::move(to_update)};
}

}  // namespace vantor
