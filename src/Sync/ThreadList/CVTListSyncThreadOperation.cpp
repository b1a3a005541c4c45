#include "CVTListSyncThreadOperation.h"

#include <ctime>
#include <set>

#include "Accounts/Google/CVTGmailUtility.h"
#include "Core/Singletons/Log.h"
#include "Platform/Google/GmailRequests.h"
#include "Store/Enumerations/StoredEnumerations.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Sync/Search/CVTListGmailOperations.h"
#include "Sync/Support/SyncSteps.h"
#include "Sync/ThreadList/CVTListSyncThreadUtility.h"
#include "Sync/ThreadList/StoredThreads.h"
#include "Sync/ThreadList/SuccessesOfType.h"

namespace vantor {

namespace {
const char* flag_text(bool value) { return value ? "true" : "false"; }

// One calendar day back in the local time zone: across a change of daylight saving time that is 23 or 25
// hours, as the calendar counts it.
os::Date one_calendar_day_before(os::Date date) {
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(date);
    auto fraction = date - seconds;
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_mday -= 1;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + fraction;
}

bool is_listing(const std::optional<std::any>& value) {
    auto* json = value ? std::any_cast<nlohmann::json>(&*value) : nullptr;
    return json && json->is_object();
}

std::shared_ptr<CVTFolder> folder_in(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow) {
    auto folder = shadow ? transaction.edit<CVTFolder>(shadow->folder) : nullptr;
    if (!folder) throw CVTError(data_error::missing_folder);
    return folder;
}

std::shared_ptr<CVTAccount> account_in(os::Transaction& transaction, const std::shared_ptr<CVTFolderShadow>& shadow) {
    auto account = shadow->account_shadow ? transaction.edit<CVTAccount>(shadow->account_shadow->account) : nullptr;
    if (!account) throw CVTError(data_error::missing_account);
    return account;
}

// The threads of the step before's batch result, its failures logged.
std::vector<gmail::Thread> threads_of_batch(const CVTBaseOperation& step) {
    auto previous = step.previous_op();
    auto batch = previous ? previous->result_as<BatchResult>() : std::nullopt;
    if (!batch) return {};
    if (!CVTGmailUtility::collect_batch_errors({*batch}, 0, true).empty()) {
        log_warn("CVTListSyncThreadDataOperation batch error");
    }
    return successes_of_type<gmail::Thread>({*batch});
}
}  // namespace

// --- the whole folder ---

void CVTListSyncThreadOperation::execute() {
    auto roller = make_op<CVTListSyncThreadRollerOperation>();
    roller->folder_shadow = folder_shadow;
    roller->load_more = load_more;
    roller->resync = resync;
    roller->reuse_unchanged_threads = reuse_unchanged_threads;
    bool stored_before = folder_shadow && folder_shadow->max_message_date;
    roller->max_results = stored_before && !load_more ? 200 : 50;
    roller->max_gmail_fetch_results = stored_before && !load_more ? 100 : 50;
    run_sync_steps(*this, {roller}, result_of_last_step());
}

// --- paging ---

CVTBaseOperation::Ptr CVTListSyncThreadRollerOperation::make_operation(const std::optional<std::string>& page_token) {
    auto page = make_op<CVTListSyncThreadBunchOperation>();
    page->folder_shadow = folder_shadow;
    page->page_token = page_token;
    page->chunk_size = max_chunk_size;
    page->load_more = load_more;
    page->resync = resync;
    page->reuse_unchanged_threads = reuse_unchanged_threads;
    page->round = round;
    page->max_gmail_fetch_results = max_gmail_fetch_results;
    page->sync_roller_delegatex = std::static_pointer_cast<CVTListSyncThreadRollerOperation>(shared_self());
    return page;
}

std::optional<std::string> CVTListSyncThreadRollerOperation::next_page_token(const std::optional<std::any>& value) {
    if (!is_listing(value)) return std::nullopt;
    const auto& json = std::any_cast<const nlohmann::json&>(*value);
    auto token = json.find("nextPageToken");
    if (token == json.end() || !token->is_string()) return std::nullopt;
    return token->get<std::string>();
}

std::optional<std::uint64_t> CVTListSyncThreadRollerOperation::result_count(const std::optional<std::any>& value) {
    if (!is_listing(value)) return std::nullopt;
    const auto& json = std::any_cast<const nlohmann::json&>(*value);
    auto threads = json.find("threads");
    return threads != json.end() && threads->is_array() ? threads->size() : 0;
}

bool CVTListSyncThreadRollerOperation::reached_max() {
    if (progressive_counter < max_results) return false;
    if (load_more) return true;
    auto seen = last_seen_date();
    if (!seen) return true;
    if (!folder_shadow || !folder_shadow->max_message_date) return true;
    return !(*seen > one_calendar_day_before(*folder_shadow->max_message_date));
}

std::optional<os::Date> CVTListSyncThreadRollerOperation::last_seen_date() const {
    std::lock_guard lock(date_mutex_);
    return last_seen_date_;
}

void CVTListSyncThreadRollerOperation::set_last_seen_date(std::optional<os::Date> date) {
    std::lock_guard lock(date_mutex_);
    last_seen_date_ = date;
}

// --- one page ---

void CVTListSyncThreadBunchOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    auto listing = make_op<CVTListThreadsGmailOperation>();
    listing->account_shadow = folder_shadow->account_shadow;
    listing->label_id = folder_shadow->gmail_label_id;
    if (load_more) listing->olderThanDate = folder_shadow->min_message_date;
    listing->gmail_max_results = static_cast<long long>(max_gmail_fetch_results);
    listing->page_token = page_token;

    auto selection = make_op<CVTListSyncThreadUnchangedDataOperation>();
    selection->folder_shadow = folder_shadow;
    selection->reuse_unchanged_threads = reuse_unchanged_threads && !resync;

    auto batch = make_op<CVTListSyncThreadBatchOperation>();
    batch->account_shadow = folder_shadow->account_shadow;
    batch->format = "minimal";

    auto store = make_op<CVTListSyncThreadDataOperation>();
    store->folder_shadow = folder_shadow;
    store->load_more = load_more;
    store->resync = resync;
    store->round = round;
    store->sync_roller_delegatex = sync_roller_delegatex;
    store->reuse_unchanged_threads = reuse_unchanged_threads && !resync;
    std::weak_ptr<CVTListThreadsGmailOperation> weak_listing = listing;
    std::weak_ptr<CVTListSyncThreadUnchangedDataOperation> weak_selection = selection;
    store->input_block = [weak_listing, weak_selection](const Ptr& op) {
        auto step = std::static_pointer_cast<CVTListSyncThreadDataOperation>(op);
        if (auto l = weak_listing.lock()) step->listing = l->typed_response();
        if (auto s = weak_selection.lock()) step->selection = s->typed_result();
    };

    auto result = make_op<CVTListSyncThreadResultOperation>();
    result->folder_shadow = folder_shadow;
    run_sync_steps(*this, {listing, selection, batch, store, result}, result_of_last_step());
}

// --- the choice of threads to fetch ---

CVTListSyncThreadSelection CVTListSyncThreadUnchangedDataOperation::run(os::Transaction& transaction) {
    if (!listing) {
        if (auto previous = previous_op()) listing = previous->result_as<nlohmann::json>();
    }
    CVTListSyncThreadSelection selection;
    if (!listing || !listing->is_object()) return selection;
    std::vector<std::pair<std::string, std::uint64_t>> listed;  // id, history id (0: none)
    for (const auto& entry : listing->value("threads", nlohmann::json::array())) {
        auto parsed = gmail::Thread::from_json(entry);
        if (!parsed) continue;
        selection.listing_order.push_back(parsed->id.text);
        listed.emplace_back(parsed->id.text, parsed->history_id ? parsed->history_id->value : 0);
    }
    if (reuse_unchanged_threads && folder_shadow && !listed.empty()) {
        auto folder = folder_in(transaction, folder_shadow);
        auto account = account_in(transaction, folder_shadow);
        auto stored = StoredThreads::unchanged_threads(*account, *folder, listed, transaction);
        for (auto& thread : stored) selection.unchanged_threads.push_back(std::move(thread));
    }
    std::set<std::string> reused;
    for (const auto& thread : selection.unchanged_threads) reused.insert(thread.id.text);
    for (const auto& [id, history] : listed) {
        if (!reused.contains(id)) selection.thread_ids.push_back(id);
    }
    return selection;
}

// --- the thread batch ---

std::optional<std::vector<std::string>> CVTListSyncThreadBatchOperation::resolve_thread_ids() {
    if (!thread_ids) {
        auto previous = previous_op();
        auto value = previous ? previous->result() : std::nullopt;
        if (value) {
            if (auto* threads = std::any_cast<std::vector<gmail::Thread>>(&*value)) {
                thread_ids = std::vector<std::string>{};
                for (const auto& thread : *threads) thread_ids->push_back(thread.id.text);
            } else if (auto* selection = std::any_cast<CVTListSyncThreadSelection>(&*value)) {
                thread_ids = selection->thread_ids;
            } else if (auto* json = std::any_cast<nlohmann::json>(&*value); json && json->is_object()) {
                thread_ids = std::vector<std::string>{};
                for (const auto& entry : json->value("threads", nlohmann::json::array())) {
                    auto id = entry.find("id");
                    if (id != entry.end() && id->is_string()) thread_ids->push_back(id->get<std::string>());
                }
            }
        }
    }
    if (!thread_ids || thread_ids->empty()) return std::nullopt;
    return thread_ids;
}

bool CVTListSyncThreadBatchOperation::should_execute() { return resolve_thread_ids().has_value(); }

GoogleQuery CVTListSyncThreadBatchOperation::build_query() {
    if (!thread_ids) throw CVTError(data_error::missing_thread);
    BatchQuery batch;
    for (const auto& id : *thread_ids) batch.calls.push_back(gmail::threads_get(id, format));
    if (batch.calls.empty()) throw CVTError(gmail_error::no_query);
    return batch;
}

// --- the page's store step ---

CVTListSyncThreadResultInfo CVTListSyncThreadDataOperation::run(os::Transaction& transaction) {
    auto folder = folder_in(transaction, folder_shadow);
    auto account = account_in(transaction, folder_shadow);
    if (!gmail_threads) gmail_threads = threads_of_batch(*this);
    return list_sync_threads(account, folder, *gmail_threads, transaction);
}

CVTListSyncThreadResultInfo CVTListSyncThreadDataOperation::list_sync_threads(
    const std::shared_ptr<CVTAccount>& account, const std::shared_ptr<CVTFolder>& folder,
    const std::vector<gmail::Thread>& fetched, os::Transaction& transaction) {
    bool full_fetch = round == 1 && listing && listing->is_object() && !listing->contains("nextPageToken");
    std::string name = folder->name().value_or("");
    log_verbose("list_sync_threads " + name + " full_fetch " + flag_text(full_fetch) + " load_more " +
                flag_text(load_more));
    CVTListSyncThreadResultInfo info;
    if (full_fetch && load_more) return info;

    bool all_mail = folder->folderType() == raw_value(folder_type::all_mail);
    if (!all_mail && folder->gmailMessagesTotal() == 0) {
        if (folder->messages_count() > 0) StoredThreads::clear_folder(folder, transaction);
        return info;
    }
    // The page as Gmail lists it: fetched threads and the stored copies of unchanged ones, in listing order.
    auto page = selection ? StoredThreads::in_listing_order(fetched, selection->unchanged_threads,
                                                            selection->listing_order)
                          : fetched;
    auto roller = sync_roller_delegatex.lock();
    info.to_remove = CVTListSyncThreadUtility::check_remove_messages(round, load_more, full_fetch, account, folder,
                                                                     page, roller.get(), transaction);
    // The stored copies go through the update too: their labels are the store's own, so the update only puts
    // back a folder the removal pass took from a message that still carries it.
    std::vector<gmail::Message> messages;
    for (const auto& thread : page) messages.insert(messages.end(), thread.messages.begin(), thread.messages.end());
    auto [to_add, to_update] =
        CVTListSyncThreadUtility::check_add_update_messages(round, account, folder, messages, transaction);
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

// --- the page's result step ---

void CVTListSyncThreadResultOperation::execute() {
    if (auto previous = previous_op()) list_sync_info = previous->result_as<CVTListSyncThreadResultInfo>();
    auto add = make_op<CVTListSyncThreadAddMessagesOperation>();
    add->folder_shadow = folder_shadow;
    add->gmail_messages = list_sync_info ? list_sync_info->to_add : GmailMessageList{};
    add->messages_bunch = 10;

    auto record = make_op<CVTListSyncThreadRecordHistoryDataOperation>();
    record->folder_shadow = folder_shadow;
    if (list_sync_info) record->threads = list_sync_info->threads_awaiting_messages;

    auto check = make_op<CVTListSyncThreadRemoveCheckOperation>();
    check->folder_shadow = folder_shadow;
    if (list_sync_info) check->to_check_thread_ids = list_sync_info->to_check_thread_ids;
    // The re-check runs whatever happened to the download, and its failure stays here.
    for (const auto& step : std::vector<Ptr>{add, record, check}) step->propagate_error_to_parent = false;
    check->error_interrupt_chain = false;
    check->cancel_interrupt_chain = false;

    add_children({add, record, check});
    sub_queue().set_max_concurrent(1);
    std::weak_ptr<CVTBaseOperation> weak = shared_self();
    chain(sub_queue(), {add, record, check}, [weak, add](const std::vector<Ptr>&) {
        auto self = weak.lock();
        if (!self || self->is_finished()) return;
        if (self->is_cancelled()) return self->finish(std::nullopt, std::nullopt);
        self->finish(add->result(), add->error());
    });
}

bool CVTListSyncThreadRecordHistoryDataOperation::run(os::Transaction& transaction) {
    if (threads.empty() || !folder_shadow) return false;
    auto account = account_in(transaction, folder_shadow);
    return StoredThreads::record_history_after_download(*account, threads, transaction);
}

// --- the re-check of threads that lost a message ---

void CVTListSyncThreadRemoveCheckOperation::execute() {
    if (to_check_thread_ids.empty()) return finish();
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto& id : to_check_thread_ids) {
        if (seen.insert(id).second) ids.push_back(id);
    }
    auto batch = make_op<CVTListSyncThreadBatchOperation>();
    batch->account_shadow = folder_shadow->account_shadow;
    batch->thread_ids = ids;
    batch->format = "minimal";
    auto store = make_op<CVTListSyncThreadRemoveCheckDataOperation>();
    store->folder_shadow = folder_shadow;
    run_sync_steps(*this, {batch, store}, result_of_last_step());
}

bool CVTListSyncThreadRemoveCheckDataOperation::run(os::Transaction& transaction) {
    auto folder = folder_in(transaction, folder_shadow);
    auto account = account_in(transaction, folder_shadow);
    if (!gmail_threads) gmail_threads = threads_of_batch(*this);
    std::vector<gmail::Message> messages;
    for (const auto& thread : *gmail_threads) messages.insert(messages.end(), thread.messages.begin(), thread.messages.end());
    CVTListSyncThreadUtility::check_add_update_messages(0, account, folder, messages, transaction);
    return true;
}

}  // namespace vantor
