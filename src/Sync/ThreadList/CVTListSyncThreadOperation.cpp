/*
 * Chooses how many threads to read and how large a page is, then leaves the paging to one roller
 * and takes over its result. A missing folder shadow counts here as a folder with nothing stored.
 */
#include "CVTListSyncThreadOperation.h"

#include "Core/Operations/CVTComposite.h"
#include "Sync/ThreadList/CVTListSyncThreadRollerOperation.h"

namespace vantor {

void CVTListSyncThreadOperation::execute() {
    auto roller = make_op<CVTListSyncThreadRollerOperation>();
    roller->folder_shadow = folder_shadow;
    roller->load_more = load_more;
    roller->resync = resync;
    roller->reuse_unchanged_threads = reuse_unchanged_threads;
    bool stored_before = folder_shadow && folder_shadow->max_message_date;
    roller->max_results = stored_before && !load_more ? 200 : 50;
    roller->max_gmail_fetch_results = stored_before && !load_more ? 100 : 50;
    // With a limit of 50, 320 threads shown raise it to 320 in pages of 100, while 40 change
    // nothing.
    if (shown_before_resync && *shown_before_resync > static_cast<std::int64_t>(roller->max_results)) {
        roller->max_results = static_cast<std::uint64_t>(*shown_before_resync);
        roller->max_gmail_fetch_results = 100;
    }
    run_steps(*this, ChildrenRules::one_level(), last_result{}, roller);
}

}  // namespace vantor
