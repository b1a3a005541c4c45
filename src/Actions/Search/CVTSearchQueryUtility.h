#pragma once
#include <cstdint>

#include "Platform/ObjectStore/ObjectStore.h"

namespace vantor {

// What a search leaves in the store, removed again. Each step runs inside the caller's transaction.
class CVTSearchQueryUtility {
public:
    // Every suggestion except the kind a cleaning keeps (type 2).
    static std::int64_t delete_search_suggestions(os::Transaction& transaction);
    // The threads stored only because of a search: that search's own (those it created and no later search
    // found again), or with wipe_all those of every search.
    static std::int64_t delete_search_threads(std::int64_t index, bool wipe_all, os::Transaction& transaction);
    // Clears the search marks of that search's threads, or with wipe_all of every marked thread.
    static std::int64_t reset_search_marks(std::int64_t index, bool wipe_all, os::Transaction& transaction);
};

// The saved search texts: lower-cased, one record per text, the 10 newest kept.
class CVTSavedSearchUtility {
public:
    static constexpr std::size_t kept_saved_searches = 10;

    static std::shared_ptr<class CVTSavedSearch> find_or_create_saved_search(const std::string& text,
                                                                              os::Transaction& transaction);
    static void trim_saved_searches(os::Transaction& transaction);
};

}  // namespace vantor
