#pragma once
#include <atomic>

#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

// The limits that every new refresh copies, one set per services. The launch sets the values it runs with
// before any refresh starts; the page sizes a refresh really uses are fixed by its steps.
struct CVTRefreshConfiguration {
    std::atomic<unsigned> max_history_result{1000};
    std::atomic<unsigned> max_history_gmail_fetch_results{20};
    std::atomic<unsigned> max_history_id_span_for_reset{100};
    std::atomic<unsigned> max_list_result{20};
    std::atomic<unsigned> max_list_gmail_fetch_results{20};
    std::atomic<unsigned> max_sync_result{100};
    std::atomic<unsigned> max_sync_gmail_fetch_results{100};

    // The limits of the current services.
    static CVTRefreshConfiguration& current() { return shared_object<CVTRefreshConfiguration>(); }

    // The values the launch sets.
    void apply_launch_limits() {
        max_history_result = 1000;
        max_history_gmail_fetch_results = 100;
        max_history_id_span_for_reset = 5;
        max_list_result = 20;
        max_list_gmail_fetch_results = 20;
        max_sync_result = 200;
        max_sync_gmail_fetch_results = 200;
    }
};

}  // namespace vantor
