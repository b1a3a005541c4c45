// Gmail messages to records: creating new messages inside their own savepoint, refreshing stored ones and
// local drafts, search suggestions, the drafts' sort trigger and the new-mail notification.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "CVTMessageUtility.h"
#include "CVTSearchInfo.h"
#include "Accounts/Notifications/CVTNotificationCenterUtility.h"
#include "Content/Neighbours/CVTContactUtility.h"
#include "Content/Text/HeaderText.h"
#include "Core/Errors/CVTError.h"
#include "Core/Utilities/AsciiText.h"
#include "Core/Singletons/Log.h"
#include "Platform/ObjectStore/Savepoint.h"
#include "Store/Files/CVTPathUtility.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTSearchSuggestion.h"
#include "Store/Model/CVTThread.h"
#include "Store/Model/CVTThreadSort.h"
#include "Store/Threads/CVTSortThreadUtility.h"
#include "Store/Threads/CVTThreadUtility.h"

namespace fs = std::filesystem;

namespace vantor {

namespace {
using MessagePtr = CVTMessageUtility::MessagePtr;

void remove_files(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) log_error("cannot remove files of a failed message " + ec.message());
}

// Files are written only for attachment data that comes with the message: any part with data but a plain
// unnamed text or HTML body.
bool writes_attachment_files(const gmail::Message& gmail) {
    if (!gmail.payload) return false;
    for (const auto* part : CVTMessageUtility::flatten_parts(*gmail.payload)) {
        const auto& body = part->body;
        if (!body || body->data.value_or("").empty()) continue;
        auto type = part->mime_type.value_or("");
        bool plain_body = part->filename.value_or("").empty() && body->attachment_id.value_or("").empty() &&
                          (iequals(type, "text/plain") || iequals(type, "text/html"));
        if (!plain_body) return true;
    }
    return false;
}

// Builds a new message's records; throws on any failure.
MessagePtr build_message(const gmail::Message& gmail, const std::shared_ptr<CVTAccount>& account,
                         const CVTSearchInfo* search, std::int64_t search_index, os::Transaction& t) {
    auto m = t.create<CVTMessage>();
    m->set_gmailMessageId(gmail.id ? std::optional(gmail.id->text) : std::nullopt);
    m->set_gmailThreadId(gmail.thread_id ? std::optional(gmail.thread_id->text) : std::nullopt);
    m->set_snippet(gmail.snippet ? std::optional(unescape_html(*gmail.snippet)) : std::nullopt);
    m->set_messageType(1);
    m->set_size(gmail.size_estimate.value_or(0));
    m->set_account(account);
    m->set_historyId(gmail.history_id ? gmail.history_id->value : 0);
    m->set_threadId(gmail.thread_id ? gmail.thread_id->value : 0);
    m->set_gmailId(gmail.id ? gmail.id->value : 0);
    // Attachment data is written into this folder: a message that never lands (its savepoint or its whole
    // transaction rolled back) must not leave it behind.
    if (writes_attachment_files(gmail))
        t.after_rollback([files = fs::path(CVTPathUtility::message_folder(*m, false))] { remove_files(files); });

    if (!CVTMessageUtility::read_headers(m, gmail, t)) return m;
    // The bodies before the thread: linking the thread reads the message table, which writes the message's
    // row; every value set before that goes into its one INSERT instead of a second write of the bodies.
    if (!CVTMessageUtility::read_body_parts(m, gmail, t)) return m;
    CVTMessageUtility::update_folders_from_labels(m, gmail);
    if (auto owner = m->account()) {
        auto [thread, created] = CVTThreadUtility::attach_message_to_thread(owner, m, t);
        if (search_index > 0) {
            thread->set_search_index(search_index);
            // The search's own number, so that cleaning that search removes the threads it brought in.
            if (created) thread->set_search_online(search_index);
        }
    }
    if (m->starred() > 0) CVTContactUtility::rank_message(*m, contact_rank::rank_star, t);
    if (m->sent() > 0) CVTContactUtility::rank_message(*m, contact_rank::rank_sent, t);
    if (search && search->suggestion) CVTMessageUtility::add_search_suggestion(m, search, t);
    CVTMessageUtility::notify_if_new_inbox_message(m);
    return m;
}

}  // namespace

MessagePtr CVTMessageUtility::create_or_update_message(const gmail::Message& gmail,
                                                       const std::shared_ptr<CVTAccount>& account,
                                                       const CVTSearchInfo* search, os::Transaction& transaction) {
    std::int64_t search_index = search ? search->search_index : 0;
    try {
        if (!account) throw CVTError(data_error::missing_account);
        os::Savepoint savepoint(transaction);
        try {
            MessagePtr result;
            bool rebuild = true;
            if (gmail.id) {
                if (auto stored = find_message(*account, gmail.id->text, transaction)) {
                    if (search && search->suggestion) add_search_suggestion(stored, search, transaction);
                    bool deleted = refresh_existing_message(stored, gmail, search_index, transaction);
                    if (!(gmail.payload && deleted)) {
                        result = stored;
                        rebuild = false;
                    }
                }
            }
            if (rebuild && gmail.payload) result = build_message(gmail, account, search, search_index, transaction);
            savepoint.release();
            return result;
        } catch (...) {
            savepoint.rollback();
            throw;
        }
    } catch (const std::exception& e) {
        // One bad message fails alone; an error that ended the whole transaction fails the batch.
        if (transaction.transaction_lost()) throw;
        log_error(std::string("cannot create message ") + e.what());
        return nullptr;
    }
}

bool CVTMessageUtility::refresh_existing_message(const MessagePtr& message, const gmail::Message& gmail,
                                                 std::int64_t search_index, os::Transaction& transaction) {
    bool changed = update_folders_from_labels(message, gmail);
    if (auto thread = message->thread()) {
        if (changed) CVTThreadUtility::refresh_thread(thread, transaction);
        if (search_index > 0) {
            thread->set_search_index(search_index);
            CVTSortThreadUtility::touch_trigger_date(*thread);
        }
    }
    auto draft = local_draft_of(message);
    if (draft && draft->local_draft() == 1) {
        update_local_draft_from_gmail(draft, gmail, transaction);
        return delete_local_deleted_draft(message, transaction);
    }
    return false;
}

bool CVTMessageUtility::update_local_draft_from_gmail(const std::shared_ptr<CVTLocalMessage>& draft,
                                                      const gmail::Message& gmail, os::Transaction& transaction) {
    draft->set_messageType(1);
    if (gmail.id) draft->set_gmailMessageId(gmail.id->text);
    if (gmail.thread_id) {
        draft->set_gmailThreadId(gmail.thread_id->text);
        draft->set_threadId(gmail.thread_id->value);
        if (auto thread = draft->thread()) {
            thread->set_gmailThreadId(gmail.thread_id->text);
            thread->set_threadId(gmail.thread_id->value);
        }
    }
    if (gmail.snippet) draft->set_snippet(unescape_html(*gmail.snippet));
    if (gmail.size_estimate) draft->set_size(*gmail.size_estimate);
    if (gmail.history_id) draft->set_historyId(gmail.history_id->value);
    touch_draft_sort_trigger(*draft);
    return read_headers(draft, gmail, transaction);
}

MessagePtr CVTMessageUtility::find_message(const CVTAccount& account, const std::string& gmail_message_id,
                                           os::Transaction& transaction) {
    return transaction.fetch_one<CVTMessage>(os::fetch_of<CVTMessage>().where(
        CVTMessage::k_account == account.object_id() && CVTMessage::k_gmailMessageId == gmail_message_id));
}

void CVTMessageUtility::add_search_suggestion(const MessagePtr& message, const CVTSearchInfo* search,
                                              os::Transaction& transaction) {
    auto thread = message->thread();
    if (thread) {
        auto existing = transaction.fetch_one<CVTSearchSuggestion>(
            os::fetch_of<CVTSearchSuggestion>().where(CVTSearchSuggestion::k_message / CVTMessage::k_thread == thread->object_id()));
        if (existing) return;
    }
    auto subject = message->subject();
    if (subject && subject->empty()) return;
    auto suggestion = transaction.create<CVTSearchSuggestion>();
    suggestion->set_title(subject);
    suggestion->set_search_index(search ? search->search_index : 0);
    suggestion->set_date(thread ? thread->date() : std::nullopt);
    suggestion->set_message(message);
    suggestion->set_suggestion_type(0);
}

void CVTMessageUtility::touch_draft_sort_trigger(const CVTMessage& message) {
    for (auto& row : message.sort_message_threads()) {
        auto folder = row->folder();
        if (folder && folder->folderType_case() == folder_type::draft) {
            row->set_trigger_date(std::chrono::system_clock::now());
            return;
        }
    }
}

void CVTMessageUtility::notify_if_new_inbox_message(const MessagePtr& message) {
    if (!message->account()) return;
    if (!has_folder_of_type(*message, folder_type::inbox) || !has_folder_of_type(*message, folder_type::unread)) return;
    auto inbox = folder_of_type(*message, folder_type::inbox);
    // The inbox's newest date, else its last synchronisation: a first synchronisation or a resync that
    // cleared the folder announces nothing rather than every unread message at once.
    auto limit = inbox->max_message_date();
    if (!limit) limit = inbox->lastUpdate();
    if (!limit) return;
    auto seconds = [](os::Date d) { return std::chrono::duration_cast<std::chrono::seconds>(d.time_since_epoch()).count(); };
    auto internal = message->internal_date();
    if (!internal || seconds(*internal) <= seconds(*limit)) return;
    auto notice = CVTNotificationCenterUtility::new_message_notice(*message);
    if (!notice) return;
    // Only a message that was stored is announced.
    message->context().after_commit([notice = std::move(*notice)] { CVTNotificationCenterUtility::post_new_message(notice); });
}

}  // namespace vantor
