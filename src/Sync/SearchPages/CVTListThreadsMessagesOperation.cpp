/*
 * Lists one page of threads or messages, stores what it lists, and lets the roller repeat this
 * page after page. A page runs its list request, then the download or elaborate step fed by it,
 * then, without a search, the history update fed by the stored messages. The roller builds each
 * page from its own fields and reads the next token from the page's list request, so that request
 * has to run as a child of the page.
 */
#include "CVTListThreadsMessagesOperation.h"

#include "CVTDownloadThreadsOperations.h"
#include "Core/Operations/CVTComposite.h"
#include "Sync/History/CVTHistoryUpdateOperation.h"
#include "Sync/Messages/CVTMessageDownloadOperations.h"
#include "Sync/Search/CVTListGmailOperations.h"

namespace vantor {

namespace {
// A search's page size and chunk size win over the page's own.
constexpr long long search_chunk_size = 100;

template <class List>
std::shared_ptr<List> list_request(const CVTListThreadsMessagesOperation& page, long long page_size) {
    auto request = make_op<List>();
    request->account_shadow = page.folder_shadow->account_shadow;
    // The request holds its own copy of the search, while the page shares it.
    if (page.search_info) request->search_info = *page.search_info;
    request->label_id = page.label_id;
    request->olderThanDate = page.olderThanDate;
    request->gmail_max_results = page_size;
    request->page_token = page.page_token;
    return request;
}
}  // namespace

void CVTListThreadsMessagesOperation::execute() {
    if (!folder_shadow) throw CVTError(data_error::missing_folder);
    const auto& account = folder_shadow->account_shadow;
    // The search's own choice between threads and messages overrides the field the roller set.
    if (search_info) list_thread = search_info->list_thread;
    // A search with max_result 50 asks for 50 entries; one without it falls back to
    // max_gmail_fetch_results.
    auto page_size = search_info && search_info->max_result ? *search_info->max_result : max_gmail_fetch_results;

    // The folder's history id follows what a listing page stored; a search leaves it alone.
    std::shared_ptr<CVTHistoryUpdateOperation> history;
    if (!search_info) {
        history = make_op<CVTHistoryUpdateOperation>();
        history->folder_shadow = folder_shadow;
    }
    // The history step, when there is one, comes last.
    auto run_page = [this, &history](auto combine, const auto& request, const auto& work) {
        // Two calls are needed because a null history must not be passed on as a step.
        if (history) return run_steps(*this, ChildrenRules::one_level(), combine, request, work, history);
        run_steps(*this, ChildrenRules::one_level(), combine, request, work);
    };
    if (list_thread) {
        auto download = make_op<CVTDownloadThreadsOperation>();
        download->search_info = search_info;
        download->account_shadow = account;
        download->chunk_size = search_info ? search_chunk_size : chunk_size;
        auto request = list_request<CVTListThreadsGmailOperation>(*this, page_size);
        feed(request, download, &CVTDownloadThreadsOperation::listing);
        if (history) feed(download, history, &CVTHistoryUpdateOperation::added_messages);
        // Steps count from 0, so index 1 is the download: its records are the page's result even
        // when the history step runs after it.
        return run_page(result_at<1>{}, request, download);
    }
    auto elaborate = make_op<CVTElaborateNewMessagesOperation>();
    elaborate->search_info = search_info;
    elaborate->account_shadow = account;
    elaborate->chunk_size = chunk_size;
    // This request lists a MessagePage, not the ThreadPage the roller looks for, so the roller
    // finds no next token and ends the walk after this page.
    auto request = list_request<CVTListMessagesGmailOperation>(*this, page_size);
    feed(request, elaborate, &CVTElaborateNewMessagesOperation::listing);
    if (history) feed(elaborate, history, &CVTHistoryUpdateOperation::added_messages);
    // The page's records are those of a thread download: a message listing gives none.
    run_page([](auto&&...) -> std::optional<CVTMessageList> { return std::nullopt; }, request, elaborate);
}

CVTListThreadsMessagesRollerOperation::Page CVTListThreadsMessagesRollerOperation::make_operation(
    const std::optional<std::string>& page_token) {
    auto page = make_op<CVTListThreadsMessagesOperation>();
    page->page_token = page_token;
    // When loading more, the folder's min_message_date is the upper bound and olderThanDate is
    // ignored.
    page->olderThanDate = load_more && folder_shadow ? folder_shadow->min_message_date : olderThanDate;
    page->label_id = label_id;
    page->chunk_size = static_cast<long long>(max_chunk_size);
    page->folder_shadow = folder_shadow;
    page->search_info = search_info;
    page->list_thread = list_thread;
    page->max_gmail_fetch_results = static_cast<long long>(max_gmail_fetch_results);
    return page;
}

// The counter adds up listed entries, not stored records, and is checked after a whole page: with
// max_results 20 and pages of 15, the walk stops at 30.
bool CVTListThreadsMessagesRollerOperation::reached_max() { return progressive_counter >= max_results; }

}  // namespace vantor
