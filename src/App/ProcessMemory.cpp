#include "ProcessMemory.h"

#include <glibmm/main.h>
#include <malloc.h>

#include "Platform/Foundation/ThreadPool.h"

namespace vantor {

namespace {
// Long enough for the list and the reader to have drawn what the refresh changed.
constexpr unsigned quiet_after_refresh_ms = 3000;
}  // namespace

void share_malloc_arenas() {
    mallopt(M_ARENA_MAX, 2);
}

void FreeMemoryAfterRefresh::refresh_started(const CVTMultipleRefreshInfo&) {
    ++refreshes_;
}

void FreeMemoryAfterRefresh::refresh_ended() {
    std::weak_ptr<FreeMemoryAfterRefresh> weak = weak_from_this();
    unsigned ended = refreshes_;
    Glib::signal_timeout().connect_once(
        [weak, ended] {
            auto self = weak.lock();
            if (!self || self->refreshes_ != ended) return;
            dispatch_global([] { malloc_trim(0); });
        },
        quiet_after_refresh_ms, Glib::PRIORITY_LOW);
}

}  // namespace vantor
