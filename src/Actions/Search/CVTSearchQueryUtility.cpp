#include "CVTSearchQueryUtility.h"

#include <chrono>

#include "Content/Parsing/CVTSearchUtility.h"
#include "Store/Model/CVTSavedSearch.h"
#include "Store/Model/CVTSearchSuggestion.h"
#include "Store/Model/CVTThread.h"

namespace vantor {

namespace {

constexpr std::int16_t kept_suggestion_type = 2;

std::int64_t remove_each(os::Transaction& transaction, const os::FetchRequest& request) {
    auto records = transaction.fetch(request);
    for (auto& record : records) transaction.remove(record);
    return static_cast<std::int64_t>(records.size());
}

}  // namespace

std::int64_t CVTSearchQueryUtility::delete_search_suggestions(os::Transaction& transaction) {
    os::FetchRequest suggestions(CVTSearchSuggestion::entity_name);
    suggestions.where(CVTSearchSuggestion::k_suggestion_type != kept_suggestion_type);
    return remove_each(transaction, suggestions);
}

std::int64_t CVTSearchQueryUtility::delete_search_threads(std::int64_t index, bool wipe_all,
                                                          os::Transaction& transaction) {
    os::FetchRequest threads(CVTThread::entity_name);
    if (wipe_all) {
        threads.where(CVTThread::k_search_online > std::int64_t{0});
    } else {
        // A thread a newer search found again carries that search's index and stays for it: the cleaning of
        // one number and the search of the next run side by side.
        threads.where(CVTThread::k_search_online == index && CVTThread::k_search_index == index);
    }
    return remove_each(transaction, threads);
}

std::int64_t CVTSearchQueryUtility::reset_search_marks(std::int64_t index, bool wipe_all, os::Transaction& transaction) {
    // Only marked threads are written: clearing every thread of a large store would rewrite all of them.
    os::FetchRequest threads(CVTThread::entity_name);
    if (wipe_all) {
        threads.where(CVTThread::k_search_index != std::int64_t{0} ||
                      CVTThread::k_search_online != std::int64_t{0});
    } else {
        threads.where(CVTThread::k_search_index == index);
    }
    auto marked = transaction.fetch_all<CVTThread>(threads);
    for (auto& thread : marked) {
        thread->set_search_index(0);
        thread->set_search_online(0);
    }
    return static_cast<std::int64_t>(marked.size());
}

std::shared_ptr<CVTSavedSearch> CVTSavedSearchUtility::find_or_create_saved_search(const std::string& text,
                                                                                   os::Transaction& transaction) {
    auto search = CVTSearchUtility::lowercased(text);
    os::FetchRequest same(CVTSavedSearch::entity_name);
    same.where(CVTSavedSearch::k_search == search);
    if (auto found = transaction.fetch_one<CVTSavedSearch>(same)) return found;
    auto created = transaction.create<CVTSavedSearch>();
    created->set_search(search);
    created->set_date(std::chrono::system_clock::now());
    return created;
}

void CVTSavedSearchUtility::trim_saved_searches(os::Transaction& transaction) {
    // The newest by date stay; the row order breaks ties so the same records go on every run.
    os::FetchRequest all(CVTSavedSearch::entity_name);
    all.order_by(CVTSavedSearch::k_date, false);
    auto saved = transaction.fetch(all);
    for (std::size_t at = kept_saved_searches; at < saved.size(); ++at) transaction.remove(saved[at]);
}

}  // namespace vantor
