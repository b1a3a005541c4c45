/*
 * Wires the five steps of one page together and runs them in order. The listing goes to the
 * selection, which picks the threads the batch fetches. The store step needs three results: the
 * listing for its next page token, the selection for the unchanged threads and their order, and
 * the batch for the fetched threads. What it finds goes to the result step, whose result becomes
 * that of the page.
 */
#include "CVTListSyncThreadBunchOperation.h"

#include "Core/Operations/CVTComposite.h"
#include "Sync/Search/CVTListGmailOperations.h"
#include "Sync/ThreadList/CVTListSyncThreadBatchOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadDataOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadResultOperation.h"
#include "Sync/ThreadList/CVTListSyncThreadUnchangedDataOperation.h"

namespace vantor {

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
    // A resync turns reuse off. The store step gets the same value below, since it decides there
    // which threads need a re-check.
    selection->reuse_unchanged_threads = reuse_unchanged_threads && !resync;

    auto batch = make_op<CVTListSyncThreadBatchOperation>();
    batch->account_shadow = folder_shadow->account_shadow;
    // Minimal leaves out headers and bodies: ids and labels are enough for the comparison.
    batch->format = "minimal";

    // Made before any step runs, so its read_began lies before the listing request.
    auto store = make_op<CVTListSyncThreadDataOperation>();
    store->folder_shadow = folder_shadow;
    store->load_more = load_more;
    store->resync = resync;
    store->round = round;
    store->sync_roller_delegatex = sync_roller_delegatex;
    store->reuse_unchanged_threads = reuse_unchanged_threads && !resync;
    auto result = make_op<CVTListSyncThreadResultOperation>();
    result->folder_shadow = folder_shadow;

    feed(listing, selection, &CVTListSyncThreadUnchangedDataOperation::listing);
    feed(selection, batch, &CVTListSyncThreadBatchOperation::listed);
    feed(listing, store, &CVTListSyncThreadDataOperation::listing);
    feed(selection, store, &CVTListSyncThreadDataOperation::selection);
    feed(batch, store, &CVTListSyncThreadDataOperation::batch);
    feed(store, result, &CVTListSyncThreadResultOperation::list_sync_info);
    run_steps(*this, ChildrenRules::one_level(), last_result{}, listing, selection, batch, store, result);
}

}  // namespace vantor
