#include "CVTListSyncThreadDataOperation.h"

#include <set>
#include <string>

#include "Core/Singletons/Log.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Folders/CVTFolderUtility.h"
#include "Sync/ThreadList/CVTListSyncThreadUtility.h"
#include "Sync/ThreadList/PageRecords.h"
#include "Sync/ThreadList/StoredThreads.h"

namespace vantor {

namespace {
const char* flag_text(bool value) { return value ? "true" : "false"; }
}  // namespace

CVTListSyncThreadResultInfo CVTListSyncThreadDataOperation::run(os::Transaction& transaction) {
    auto folder = page_folder(transaction, folder_shadow);
    auto account = page_account(transaction, folder_shadow);
    if (!gmail_threads) gmail_threads = threads_of_batch(batch);
    return list_sync_threads(account, folder, *gmail_threads, transaction);
}

CVTListSyncThreadResultInfo CVTListSyncThreadDataOperation::list_sync_threads(
    const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTFolder>& folder,
    const std::vector<gmail::Thread>& fetched, os::Transaction& transaction) {
    // A listing of older threads ends with the older threads, never with the whole label.
    bool full_fetch = !load_more && round == 1 && listing && !listing->next_page_token;
    std::string name = folder->name().value_or("");
    log_verbose("list_sync_threads " + name + " full_fetch " + flag_text(full_fetch) + " load_more " +
                flag_text(load_more));
    CVTListSyncThreadResultInfo info;

    bool all_mail = folder->folderType_case() == folder_type::all_mail;
    if (!all_mail && folder->gmailMessagesTotal() == 0) {
        if (folder->messages_count() > 0) CVTFolderUtility::clear_folder(folder, transaction);
        return info;
    }
    // A thread Gmail failed to give is not gone: its stored copy stands for it, and the page fails afterwards.
    // Only a thread Gmail no longer has (404) is left out, so that the comparison takes it away.
    std::vector<std::string> unfetched;
    if (batch) {
        for (const auto& [id, failure] : batch->failures) {
            if (failure.is_http() && failure.code() == 404) continue;
            unfetched.push_back(id);
            if (!info.unfetched) info.unfetched = failure.error;
        }
    }
    auto standing = selection ? selection->unchanged_threads : std::vector<gmail::Thread>{};
    for (auto& kept : StoredThreads::stored_copies(*account, unfetched, transaction)) standing.push_back(std::move(kept));
    // The page as Gmail lists it: fetched threads and the stored copies of the others, in listing order.
    auto order = selection ? selection->listing_order : std::vector<std::string>{};
    auto page = StoredThreads::in_listing_order(fetched, standing, order);
    auto roller = sync_roller_delegatex.lock();
    info.to_remove = CVTListSyncThreadUtility::check_remove_messages(round, load_more, full_fetch, account, folder,
                                                                     page, roller.get(), transaction, read_began);
    // The stored copies go through the update too: their labels are the store's own, so the update only puts
    // back a folder the removal pass took from a message that still carries it.
    std::vector<gmail::Message> messages;
    for (const auto& thread : page) messages.insert(messages.end(), thread.messages.begin(), thread.messages.end());
    auto [to_add, to_update] =
        CVTListSyncThreadUtility::check_add_update_messages(round, account, folder, messages, transaction, read_began);
    log_verbose("list_sync_threads " + name + " load_more " + flag_text(load_more) + " to_add " +
                std::to_string(to_add.size()) + " to_update " + std::to_string(to_update.size()) + " to_remove " +
                std::to_string(info.to_remove.size()));
    info.to_add = std::move(to_add);
    info.to_update = std::move(to_update);

    // The labels of every thread of the page were just applied after the removal pass: reusing stored copies,
    // only threads outside the page need fetching again.
    std::set<std::string> taken;
    if (reuse_unchanged_threads) {
        for (const auto& thread : page) taken.insert(thread.id.text);
    }
    for (const auto& message : info.to_remove) {
        auto thread = message->thread();
        if (!thread) continue;
        std::size_t kept = 0;
        for (const auto& m : thread->messages()) kept += m->local_deleted_draft() == 0;
        auto id = thread->gmailThreadId();
        if (kept >= 2 && id && taken.insert(*id).second) info.to_check_thread_ids.push_back(*id);
    }
    info.threads_awaiting_messages = StoredThreads::record_history(*account, fetched, info.to_add, transaction);
    return info;
}

}  // namespace vantor
