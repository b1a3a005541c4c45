/*
 * Turns whatever names the threads into one batch request. should_execute settles the ids and
 * stores them in thread_ids, which is where build_query reads them: build_query does not look at
 * listed itself, so without given ids should_execute has to run first.
 */
#include "CVTListSyncThreadBatchOperation.h"

#include <set>

#include "Platform/Google/GmailRequests.h"

namespace vantor {

std::optional<std::vector<std::string>> CVTListSyncThreadBatchOperation::resolve_thread_ids() {
    if (!thread_ids) {
        if (listed) {
            if (auto* threads = std::get_if<std::vector<gmail::Thread>>(&*listed)) {
                thread_ids = std::vector<std::string>{};
                for (const auto& thread : *threads) thread_ids->push_back(thread.id.text);
            } else if (auto* selection = std::get_if<CVTListSyncThreadSelection>(&*listed)) {
                thread_ids = selection->thread_ids;
            } else if (auto* page = std::get_if<gmail::ThreadPage>(&*listed)) {
                thread_ids = std::vector<std::string>{};
                for (const auto& thread : page->threads) thread_ids->push_back(thread.id.text);
            }
        }
    }
    // An empty list counts as no ids, so should_execute answers false instead of letting
    // build_query throw no_query.
    if (!thread_ids || thread_ids->empty()) return std::nullopt;
    return thread_ids;
}

bool CVTListSyncThreadBatchOperation::should_execute() { return resolve_thread_ids().has_value(); }

GoogleQuery CVTListSyncThreadBatchOperation::build_query() {
    if (!thread_ids) throw CVTError(data_error::missing_thread);
    BatchQuery batch;
    std::set<std::string> asked;
    for (const auto& id : *thread_ids) {
        // Ids a, b, a give two calls, and request_ids stays parallel to calls because both skip
        // the repeat.
        if (!asked.insert(id).second) continue;
        batch.calls.push_back(gmail::threads_get(id, format));
        batch.request_ids.push_back(id);  // a failure then names its thread
    }
    if (batch.calls.empty()) throw CVTError(gmail_error::no_query);
    return batch;
}

}  // namespace vantor
