#pragma once
#include <string>
#include <vector>

#include "Platform/Google/Resources/GmailMailbox.h"

namespace vantor {

// The listed threads split into those to fetch and those whose stored copy stands for them.
struct CVTListSyncThreadSelection {
    std::vector<std::string> thread_ids;                  // to fetch, in listing order
    std::vector<gmail::Thread> unchanged_threads;         // read from the store
    std::vector<std::string> listing_order;               // every listed thread id
};

}  // namespace vantor
