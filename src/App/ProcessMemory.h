#pragma once
#include <memory>

#include "Sync/Cycle/CVTAppCycleManager.h"

namespace vantor {

// glibc gives each thread that allocates an arena of its own, up to eight per core; the pool's workers, the
// network's and the store's threads each kept a few hundred KiB to 3 MiB of them, mostly free, for the life of the
// client. Two arenas hold the same work. Runs before the first thread starts.
void share_malloc_arenas();

// After a refresh, once the client has gone quiet, gives the memory malloc holds free (what a sync parsed and
// let go) back to the system, on a pool thread.
class FreeMemoryAfterRefresh : public XCycleProtocolEventProtocol,
                               public std::enable_shared_from_this<FreeMemoryAfterRefresh> {
public:
    void refresh_started(const CVTMultipleRefreshInfo&) override;
    void refresh_ended() override;

private:
    unsigned refreshes_ = 0;  // counted so a refresh that starts before the wait is over puts the trim off again
};

}  // namespace vantor
