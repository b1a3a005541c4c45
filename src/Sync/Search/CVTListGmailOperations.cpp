/*
 * Turns the fields both list requests share into Gmail queries. Both build_query methods go
 * through list_options, so threads and messages are filtered by the same rules and differ only in
 * the endpoint asked.
 */
#include "CVTListGmailOperations.h"

#include "Platform/Google/GmailRequests.h"
#include "Sync/Search/CVTGmailQueryUtility.h"

namespace vantor {

namespace {
gmail::ListOptions list_options(const CVTListGmailFields& fields) {
    auto info = CVTGmailQueryUtility::manage_search_query(fields.search_info ? &*fields.search_info : nullptr,
                                                          fields.label_id, fields.olderThanDate, fields.newerThanDate);
    gmail::ListOptions options;
    // q stays unset for an empty query; the thread request then keeps an empty string in
    // cache_query.
    if (!info.query.empty()) options.q = info.query;
    options.label_ids = info.labelIds;
    options.include_spam_trash = info.includeSpamTrash;
    return options;
}
}  // namespace

GoogleQuery CVTListThreadsGmailOperation::build_query() {
    auto options = list_options(*this);
    cache_query = options.q.value_or("");
    return gmail::threads_list(options);
}

GoogleQuery CVTListMessagesGmailOperation::build_query() { return gmail::messages_list(list_options(*this)); }

}  // namespace vantor
